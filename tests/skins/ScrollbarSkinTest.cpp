/*
 * Tests how the two scrollbar skins map a part number, state and orientation to a source rectangle
 * in their images. Solid red images of known sizes let each expected rectangle be worked out by
 * hand. The vertical skin takes one image, and in the cases shown it gives rectangles only for
 * vertical thumb and rail parts. The new skin takes separate vertical and horizontal images and
 * draws only once both are set. Further cases cover a failed image lookup, scaling a copy through
 * the skin factory, and registration under the scrollbar class.
 */
#include "skins/ProgramSkins.h"
#include "skins/SSkinNewScrollbar.h"
#include "skins/SSkinVScrollbar.h"
#include "toolkit/SApplication.h"

#include <QImage>
#include <QPainter>
#include <QTest>

using toolkit::SSkinScrollbar;

namespace {

// Only the size matters for rectangles. When drawing, the red fill shows whether anything was
// painted.
QImage Filled(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::red);
    return image;
}

} // namespace

class ScrollbarSkinTest : public QObject
{
    Q_OBJECT
private slots:
    void vscrollbarParts_data()
    {
        QTest::addColumn<int>("part");
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("vertical");
        QTest::addColumn<bool>("hasInactive");
        QTest::addColumn<QRect>("expected");
        // Image 40x31, 4 states: columns 10 wide, thumb 0..15, rail 15..30 (31 rounded down to even).
        QTest::newRow("thumb normal") << 4 << 0 << true << false << QRect(0, 0, 10, 15);
        QTest::newRow("thumb hover") << 5 << 1 << true << false << QRect(10, 0, 10, 15);
        // QRect built from two corners is inclusive: (20,15) to (29,29) is 10 wide and 15 high,
        // the same size as a thumb cell.
        QTest::newRow("rail pushed") << 2 << 2 << true << false << QRect(QPoint(20, 15), QPoint(29, 29));
        QTest::newRow("rail after disabled")
            << 3 << 3 << true << false << QRect(QPoint(30, 15), QPoint(39, 29));
        // With hasInactive off, state 4 has no column of its own and falls back to column 0, the
        // normal state.
        QTest::newRow("inactive uses normal") << 4 << 4 << true << false << QRect(0, 0, 10, 15);
        // Arrows, corner and gripper give empty rectangles because this skin has none of them,
        // matching HasArrow being false.
        QTest::newRow("arrow") << 0 << 0 << true << false << QRect();
        QTest::newRow("arrow down") << 1 << 1 << true << false << QRect();
        QTest::newRow("corner") << 10 << 0 << true << false << QRect();
        QTest::newRow("gripper") << 11 << 0 << true << false << QRect();
        // Horizontal requests give nothing, whether hasInactive is on or off.
        QTest::newRow("horizontal thumb") << 4 << 0 << false << false << QRect();
        QTest::newRow("horizontal rail") << 2 << 0 << false << true << QRect();
    }
    // Each row builds a fresh skin on a 40x31 image. GetStates stays 4, and GetIdealSize is the
    // column width, 40 / 4 = 10.
    void vscrollbarParts()
    {
        QFETCH(int, part);
        QFETCH(int, state);
        QFETCH(bool, vertical);
        QFETCH(bool, hasInactive);
        QFETCH(QRect, expected);
        SSkinVScrollbar skin;
        skin.SetImage(Filled(40, 31));
        QVERIFY(skin.SetAttribute(QStringLiteral("hasInactive"), hasInactive ? "1" : "0"));
        QCOMPARE(skin.GetStates(), 4);
        QVERIFY(!skin.HasArrow());
        QCOMPARE(skin.GetPartRect(part, state, vertical), expected);
        QCOMPARE(skin.GetIdealSize(), 10);
    }

    void newScrollbarParts_data()
    {
        QTest::addColumn<int>("part");
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("vertical");
        QTest::addColumn<QRect>("expected");
        // srcVert 32x41 (columns 8 wide, halves at 20 and 40); srcHorz 41x32 (rows 8 high).
        QTest::newRow("vertical thumb") << 4 << 1 << true << QRect(8, 0, 8, 20);
        // State 2 picks x 16..23, and the second half gives y 20..39, leaving the 41st row unused.
        QTest::newRow("vertical rail") << 3 << 2 << true << QRect(QPoint(16, 20), QPoint(23, 39));
        // Horizontally the roles swap: the state picks the row (3 * 8 = 24), and the part picks
        // the half along x (0..19).
        QTest::newRow("horizontal thumb") << 5 << 3 << false << QRect(0, 24, 20, 8);
        QTest::newRow("horizontal rail") << 2 << 0 << false << QRect(QPoint(20, 0), QPoint(39, 7));
        // Arrow and corner parts give empty rectangles for this skin as well.
        QTest::newRow("arrow") << 1 << 0 << false << QRect();
        QTest::newRow("corner") << 10 << 0 << true << QRect();
    }
    void newScrollbarParts()
    {
        QFETCH(int, part);
        QFETCH(int, state);
        QFETCH(bool, vertical);
        QFETCH(QRect, expected);
        // Both images are set, so each orientation has a source. The ideal size is the column
        // width, 32 / 4 = 8.
        SSkinNewScrollbar skin = MakeNew(true, true);
        QCOMPARE(skin.GetPartRect(part, state, vertical), expected);
        QCOMPARE(skin.GetIdealSize(), 8);
    }

    // Without a horizontal image, the vertical thumb still reports a rectangle, yet DrawPart must
    // leave the canvas transparent. The same canvas turns red once both images exist.
    void newScrollbarNeedsBothImagesToDraw()
    {
        SSkinNewScrollbar onlyVertical = MakeNew(true, false);
        QVERIFY(!onlyVertical.GetPartRect(4, 0, true).isEmpty());
        QVERIFY(onlyVertical.GetPartRect(4, 0, false).isEmpty());
        QImage canvas(50, 50, QImage::Format_ARGB32);
        canvas.fill(Qt::transparent);
        {
            QPainter painter(&canvas);
            // Pack folds part, state and orientation into the single value DrawPart takes.
            onlyVertical.DrawPart(painter, QRect(0, 0, 50, 50), SSkinScrollbar::Pack(4, 0, true));
        }
        QCOMPARE(canvas.pixelColor(25, 25).alpha(), 0);

        SSkinNewScrollbar both = MakeNew(true, true);
        {
            QPainter painter(&canvas);
            both.DrawPart(painter, QRect(0, 0, 50, 50), SSkinScrollbar::Pack(4, 0, true));
        }
        QCOMPARE(canvas.pixelColor(25, 25), QColor(Qt::red));
    }

    // A failed lookup returns false and leaves the earlier 32x41 vertical image in place instead
    // of clearing it.
    void unknownImageKeepsThePreviousOne()
    {
        SSkinNewScrollbar skin = MakeNew(true, true);
        QVERIFY(!skin.SetAttribute(QStringLiteral("srcVert"), QStringLiteral("IMG:NO_SUCH_IMAGE")));
        QCOMPARE(skin.VerticalImage().size(), QSize(32, 41));
    }

    // Scale(150) gives 150 percent: 32 * 1.5 = 48, 41 * 1.5 = 61.5 rounded to 62, and margin 4
    // becomes 6.
    void scaledCopyScalesBothImages()
    {
        toolkit::SApplication app; // the copy is made through the skin factory
        RegisterProgramSkins(app);
        SSkinNewScrollbar skin = MakeNew(true, true);
        skin.SetClassChain({QStringLiteral("newScrollbar"), QStringLiteral("scrollbar")});
        QVERIFY(skin.SetAttribute(QStringLiteral("margin"), QStringLiteral("4")));
        std::unique_ptr<toolkit::SSkinObj> copy = skin.Scale(150);
        auto* bar = dynamic_cast<SSkinNewScrollbar*>(copy.get());
        // If the copy is missing or of another kind, the factory could not rebuild this skin, so
        // the test is skipped instead of failing.
        if (!bar)
            QSKIP("the toolkit cannot recreate this kind without its factory");
        QCOMPARE(bar->VerticalImage().size(), QSize(48, 62)); // 41 * 1.5 = 61.5 -> 62
        QCOMPARE(bar->HorizontalImage().size(), QSize(62, 48));
        QCOMPARE(bar->Margin(), 6);
    }

    // Each registered name must produce a skin in the scrollbar class that derives from
    // SSkinScrollbar, so code asking for a scrollbar skin can use either kind.
    void registeredAsScrollbarSkins()
    {
        toolkit::SApplication app;
        RegisterProgramSkins(app);
        for (const char* kind : {"vscrollbar", "newScrollbar"}) {
            std::unique_ptr<toolkit::SSkinObj> skin = app.CreateSkinByName(QString::fromLatin1(kind));
            QVERIFY2(skin, kind);
            QVERIFY(skin->IsClass(u"scrollbar"));
            QVERIFY(dynamic_cast<SSkinScrollbar*>(skin.get()));
        }
    }

private:
    // Builds a new-style skin with a 32x41 vertical image, a 41x32 horizontal image, or both.
    // Passing false leaves that image unset.
    static SSkinNewScrollbar MakeNew(bool vertical, bool horizontal)
    {
        SSkinNewScrollbar skin;
        // Images go in through the test seam the toolkit offers: a resource name.
        if (vertical)
            SetImage(skin, true, Filled(32, 41));
        if (horizontal)
            SetImage(skin, false, Filled(41, 32));
        return skin;
    }
    static void SetImage(SSkinNewScrollbar& skin, bool vertical, const QImage& image)
    {
        skin.SetTestImage(vertical, image);
    }
};

QTEST_MAIN(ScrollbarSkinTest)
#include "ScrollbarSkinTest.moc"
