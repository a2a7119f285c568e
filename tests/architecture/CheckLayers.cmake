# Checks the include lines of the libraries against the way their
# dependencies point: core never includes a widget header nor the program's
# windows; neither toolkit nor rdpclient knows the program's windows, and
# toolkit knows nothing of core either; the session element (rdp) reaches the
# other windows only through common/ProgramTypes.h.
#   cmake -DLISTS=<folder of <library>.sources files> -P CheckLayers.cmake
# Each <library>.sources file holds the library's source files, one per line.

set(program_headers "(common|mainframe|rdp|dialogs|tray|skins|app|resources)/|import/CImportDataDlg\\.h|import/ImportDialogSink\\.h")
set(core_headers "(platform|shell|settings|store|import)/")
set(window_headers "(mainframe|dialogs|tray|skins|app|resources)/|import/CImportDataDlg\\.h|import/ImportDialogSink\\.h")
# Qt's widget and GUI modules, by module path or by class header.
set(widget_headers "<(QtWidgets|QtGui|QtSvg)/|<Q(Widget|Application|GuiApplication|Dialog|MainWindow|Menu|Label|PushButton|LineEdit|ComboBox|TreeWidget|MessageBox|FileDialog|SystemTrayIcon|Screen|Window|Painter|Image|Pixmap|Icon|Clipboard|Action)>")

set(rules
    "core|\"(${program_headers}|toolkit/|rdpclient/)|${widget_headers}"
    "toolkit|\"(${program_headers}|rdpclient/|${core_headers})"
    "rdpclient|\"(${program_headers}|toolkit/)"
    "rdp|\"(${window_headers})")

set(violations "")
foreach(rule ${rules})
    string(REPLACE "|" ";" parts "${rule}")
    list(GET parts 0 library)
    string(LENGTH "${library}|" skip)
    string(SUBSTRING "${rule}" ${skip} -1 forbidden)
    set(list_file "${LISTS}/${library}.sources")
    if(NOT EXISTS "${list_file}")
        continue()
    endif()
    file(STRINGS "${list_file}" sources)
    foreach(source ${sources})
        if(NOT EXISTS "${source}" OR source MATCHES "_autogen/|\\.rcc/|/generated/")
            continue()
        endif()
        file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include")
        foreach(line ${lines})
            if(line MATCHES "#[ \t]*include[ \t]*(${forbidden})")
                list(APPEND violations "${library}: ${source}: ${line}")
            endif()
        endforeach()
    endforeach()
endforeach()

if(violations)
    list(JOIN violations "\n  " text)
    message(FATAL_ERROR "include lines against the layers:\n  ${text}")
endif()
message(STATUS "layers: no include against the way the libraries depend")
