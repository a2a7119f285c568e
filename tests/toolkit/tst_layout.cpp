// The layout engine: `pos` expressions and box layouts, as tables of cases.
#include "toolkit/SLayout.h"

#include <QtTest>

using namespace toolkit;

namespace {

// One child: "pos=..;size=w,h;weight=n;hint=w,h;extend=l,t,r,b;offset=x,y;lg=center;skip=1"
SLayout::Child ParseChild(const QString& spec)
{
    // Each child starts with a 30×12 hint, so a content-sized child (size -1) has something to
    // measure even when its spec has no hint= field.
    SLayout::Child c;
    c.hint = QSize(30, 12);
    // Fields are split on ';' with empty parts dropped, so a trailing ';' or an empty spec adds
    // nothing and leaves the defaults in place.
    for (const QString& field : spec.split(u';', Qt::SkipEmptyParts)) {
        const QString key = field.section(u'=', 0, 0);
        // section(u'=', 1) keeps everything after the first '=', so a value may itself contain
        // '='. A field without '=' gets an empty value.
        const QString value = field.section(u'=', 1);
        if (key == u"pos") {
            // A pos that ParsePos refuses is an error in the table itself, not a layout result, so
            // qFatal stops the whole run instead of failing one row.
            if (!SLayoutParams::ParsePos(value, c.params.pos))
                qFatal("bad pos in test data");
        } else if (key == u"size") {
            // "size=w,h" is split at the comma and each half goes to its own spec. The parse
            // results are not checked, so this helper does not report a malformed half.
            SLayoutParams::ParseSizeSpec(value.section(u',', 0, 0), c.params.width);
            SLayoutParams::ParseSizeSpec(value.section(u',', 1, 1), c.params.height);
        } else if (key == u"weight") {
            c.params.weight = value.toDouble();
        } else if (key == u"hint") {
            // A missing or non-numeric half becomes 0 through toInt.
            c.hint = QSize(value.section(u',', 0, 0).toInt(), value.section(u',', 1, 1).toInt());
        } else if (key == u"extend") {
            // The value must hold at least four comma-separated numbers in left, top, right,
            // bottom order, because the list is indexed without a size check.
            const auto n = value.split(u',');
            c.params.extend = QMargins(n[0].toInt(), n[1].toInt(), n[2].toInt(), n[3].toInt());
        } else if (key == u"offset") {
            // The offset is kept as fractions. The "offset by own width" row shows -1 on x moving
            // the child left by its full width.
            c.params.offset =
                QPointF(value.section(u',', 0, 0).toDouble(), value.section(u',', 1, 1).toDouble());
        } else if (key == u"lg") {
            // The child's own layout gravity; the "child's own gravity wins" row expects it to
            // override the box's cross gravity.
            SLayoutParams::ParseGravity(value, c.params.layoutGravity);
        } else if (key == u"skip") {
            // Only the exact text "1" marks a child as skipped; any other value leaves it laid
            // out.
            c.skip = value == u"1";
        }
    }
    return c;
}

// Formats one "x,y,w,h" group per rectangle, joined by spaces. Requires at least as many children
// as rectangles, since children[i] is read for each rect.
QString RectsText(const QList<QRect>& rects, const QList<SLayout::Child>& children)
{
    QStringList parts;
    for (qsizetype i = 0; i < rects.size(); ++i) {
        const QRect& r = rects[i];
        // A skipped child prints "-" whatever rectangle it got, so the expected strings do not
        // depend on where skipped children land.
        parts << (children[i].skip
                      ? QStringLiteral("-")
                      : QStringLiteral("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()));
    }
    return parts.join(u' ');
}

} // namespace

// Three table-driven tests: arrange compares laid-out rectangles, contentSize compares the natural
// size of a set of children, and malformedPos checks that ParsePos refuses bad text.
class LayoutTest : public QObject
{
    Q_OBJECT

private slots:
    void arrange_data();
    void arrange();
    void contentSize_data();
    void contentSize();
    void malformedPos_data();
    void malformedPos();
};

void LayoutTest::arrange_data()
{
    QTest::addColumn<QString>("kind"); // pos, vbox, hbox
    QTest::addColumn<QSize>("area");
    QTest::addColumn<int>("interval");
    // The along half may be empty ("start,"), which keeps the box's along gravity at none in
    // arrange().
    QTest::addColumn<QString>("gravity");  // "cross,along"
    // Children are separated by '#', and each part is parsed by ParseChild.
    QTest::addColumn<QString>("children"); // '#' between children
    QTest::addColumn<QString>("expected"); // x,y,w,h per child ("-" when skipped)

    // All pos rows share a 400×300 area whose centre is (200,150).
    const QSize a(400, 300);
    // pos expressions
    QTest::newRow("centre-relative") << "pos" << a << 0 << "start,"
                                     << "pos=|-100,|-10,|100,|10"
                                     << "100,140,200,20";
    // A negative x counts from the right edge: 400-43=357, and size= supplies the 43×29 extent.
    QTest::newRow("from the right, fixed size") << "pos" << a << 0 << "start,"
                                                << "pos=-43,0;size=43,29"
                                                << "357,0,43,29";
    // "-0" is the right or bottom edge itself, so the child covers the whole 400×300 area.
    QTest::newRow("all four edges") << "pos" << a << 0 << "start,"
                                    << "pos=0,0,-0,-0"
                                    << "0,0,400,300";
    // '@' gives a width or height instead of a far edge: from (10,10), 50 wide and 20 high.
    QTest::newRow("sizes with @") << "pos" << a << 0 << "start,"
                                  << "pos=10,10,@50,@20"
                                  << "10,10,50,20";
    // '%' is a share of the area: 25% of 400=100, 50% of 300=150, 75% of 400=300 (width 200), and
    // -0 puts the bottom at 300 (height 150).
    QTest::newRow("percent") << "pos" << a << 0 << "start,"
                             << "pos=%25,%50,%75,-0"
                             << "100,150,200,150";
    // pos -5 puts x at 400-5=395; an offset of -1 times the 20-pixel width moves it to 375.
    QTest::newRow("offset by own width") << "pos" << a << 0 << "start,"
                                         << "pos=-5,5;size=20,20;offset=-1,0"
                                         << "375,5,20,20";
    // Without pos the child starts at the area's origin, and size -2 fills both directions:
    // 400×300.
    QTest::newRow("fill without pos") << "pos" << a << 0 << "start,"
                                      << "size=-2,-2"
                                      << "0,0,400,300";
    // size -1 takes the child's hint, here 30×12.
    QTest::newRow("content size") << "pos" << a << 0 << "start,"
                                  << "pos=10,10;size=-1,-1;hint=30,12"
                                  << "10,10,30,12";
    // A width of -2 fills from x=10 to the right edge, 400-10=390; the height stays the fixed 20.
    QTest::newRow("fill from a point") << "pos" << a << 0 << "start,"
                                       << "pos=10,10;size=-2,20"
                                       << "10,10,390,20";
    // In the second child, '[5' starts 5 pixels after the previous sibling's right edge
    // (10+50+5=65), and '{0' lines its top up with the previous top (10).
    QTest::newRow("after the previous sibling") << "pos" << a << 0 << "start,"
                                                << "pos=10,10,@50,@20#pos=[5,{0,@30,@20"
                                                << "10,10,50,20 65,10,30,20";
    // The skipped child prints "-" and does not move its sibling, which keeps its own pos of
    // (1,1).
    QTest::newRow("skipped child leaves no trace") << "pos" << a << 0 << "start,"
                                                   << "pos=0,0;skip=1#pos=1,1;size=5,5"
                                                   << "- 1,1,5,5";
    // boxes
    QTest::newRow("vbox: caption, body with weight, status bar") << "vbox" << a << 0 << "start,"
                                                                 << "size=-2,29#size=-2,0;weight=1#size=-2,23"
                                                                 << "0,0,400,29 0,29,400,248 0,277,400,23";
    // Weights 1 and 2 split the 300 free pixels as 100 and 200.
    QTest::newRow("weights share the free space") << "vbox" << a << 0 << "start,"
                                                  << "size=-2,0;weight=1#size=-2,0;weight=2"
                                                  << "0,0,400,100 0,100,400,200";
    // The two fixed buttons and the two intervals use 28+28+5+5=66, so the weighted child gets
    // 334. Positions are 0, 28+5=33 and 33+334+5=372.
    QTest::newRow("hbox with interval") << "hbox" << QSize(400, 28) << 5 << "start,"
                                        << "size=28,28#size=0,28;weight=1#size=28,28"
                                        << "0,0,28,28 33,0,334,28 372,0,28,28";
    // Centre on the cross axis: (400-100)/2=150.
    QTest::newRow("cross gravity centre") << "vbox" << a << 0 << "center,"
                                          << "size=100,20"
                                          << "150,0,100,20";
    // lg=right overrides the box's centre gravity: 400-100=300.
    QTest::newRow("child's own gravity wins") << "vbox" << a << 0 << "center,"
                                              << "size=100,20;lg=right"
                                              << "300,0,100,20";
    // Two 20-pixel children leave 100-40=60 pixels; centring along the axis puts half, 30, before
    // the first child, so they start at 30 and 50.
    QTest::newRow("along gravity centre") << "vbox" << QSize(400, 100) << 0 << "start,center"
                                          << "size=10,20#size=10,20"
                                          << "0,30,10,20 0,50,10,20";
    // The skipped child takes no space, so the third child starts right after the first at y=10.
    QTest::newRow("hidden without display takes no space") << "vbox" << a << 0 << "start,"
                                                           << "size=-2,10#size=-2,50;skip=1#size=-2,10"
                                                           << "0,0,400,10 - 0,10,400,10";
    // Extend adds 10 before and after the first child: it sits at 10, and the next starts at
    // 10+50+10=70.
    QTest::newRow("extend keeps a distance") << "hbox" << QSize(400, 20) << 0 << "start,"
                                             << "size=50,20;extend=10,0,10,0#size=50,20"
                                             << "10,0,50,20 70,0,50,20";
    // A -2 size along the box's axis takes what the fixed siblings leave: 400-100=300.
    QTest::newRow("fill along a box takes the rest") << "hbox" << QSize(400, 20) << 0 << "start,"
                                                     << "size=100,-2#size=-2,-2"
                                                     << "0,0,100,20 100,0,300,20";
    // The fixed 60 already overflows the 50-pixel area. The weighted child gets height 0 at y=60,
    // not a negative height, and the fixed child is not shrunk.
    QTest::newRow("no room: weighted child gets nothing") << "vbox" << QSize(100, 50) << 0 << "start,"
                                                          << "size=-2,60#size=-2,0;weight=1"
                                                          << "0,0,100,60 0,60,100,0";
}

void LayoutTest::arrange()
{
    QFETCH(QString, kind);
    QFETCH(QSize, area);
    QFETCH(int, interval);
    QFETCH(QString, gravity);
    QFETCH(QString, children);
    QFETCH(QString, expected);

    // Each '#'-separated spec becomes one Child, in order, so output rectangles line up with the
    // specs.
    QList<SLayout::Child> list;
    for (const QString& spec : children.split(u'#'))
        list.append(ParseChild(spec));
    // Cross gravity defaults to start. The along gravity stays none unless the row's second half
    // is non-empty.
    int cross = kGravityStart, along = kGravityNone;
    SLayoutParams::ParseGravity(gravity.section(u',', 0, 0), cross);
    if (!gravity.section(u',', 1, 1).isEmpty())
        SLayoutParams::ParseGravity(gravity.section(u',', 1, 1), along);
    // Any kind other than "vbox" and "hbox" is laid out as pos expressions.
    const SLayoutKind k = kind == u"vbox"   ? SLayoutKind::VBox
                          : kind == u"hbox" ? SLayoutKind::HBox
                                            : SLayoutKind::Pos;
    // The area sits at the origin, so the rectangles are in the area's own coordinates.
    const QList<QRect> rects = SLayout::Arrange(k, QRect(QPoint(0, 0), area), interval, cross, along, list);
    QCOMPARE(RectsText(rects, list), expected);
}

void LayoutTest::contentSize_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("interval");
    QTest::addColumn<QString>("children");
    QTest::addColumn<QSize>("expected");

    // Widths add up with one interval: 18+10+120=148. The height is the taller child, 22 against
    // the hint's 16.
    QTest::newRow("hbox: icon and text of a toast")
        << "hbox" << 10 << "size=18,22#size=-1,-1;hint=120,16" << QSize(148, 22);
    // Heights add up with one interval: 10+5+20=35. The width is the widest child, 80.
    QTest::newRow("vbox sums and takes the widest")
        << "vbox" << 5 << "size=50,10#size=-1,-1;hint=80,20" << QSize(80, 35);
    // The weight is ignored here: the weighted child adds only its own height of 0, giving 10×10.
    QTest::newRow("weighted child counts its own size only")
        << "vbox" << 0 << "size=10,10#size=10,0;weight=1" << QSize(10, 10);
    // The skipped child adds neither its 40×40 nor the interval of 5, leaving 10×10.
    QTest::newRow("skipped child counts nothing")
        << "hbox" << 5 << "size=10,10#size=40,40;skip=1" << QSize(10, 10);
    // The first child alone reaches x 10+20=30 and y 5+10=15, which is the whole expected size, so
    // the centre-relative child extends no further.
    QTest::newRow("pos: furthest reach")
        << "pos" << 0 << "pos=10,5;size=20,10#pos=|0,0;size=30,4" << QSize(30, 15);
}

void LayoutTest::contentSize()
{
    QFETCH(QString, kind);
    QFETCH(int, interval);
    QFETCH(QString, children);
    QFETCH(QSize, expected);
    QList<SLayout::Child> list;
    for (const QString& spec : children.split(u'#'))
        list.append(ParseChild(spec));
    // Same mapping of kind text to layout kind as in arrange(); no area is given, because only the
    // natural size is asked for.
    const SLayoutKind k = kind == u"vbox"   ? SLayoutKind::VBox
                          : kind == u"hbox" ? SLayoutKind::HBox
                                            : SLayoutKind::Pos;
    QCOMPARE(SLayout::ContentSize(k, interval, list), expected);
}

void LayoutTest::malformedPos_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("three coordinates") << "1,2,3";
    QTest::newRow("letters") << "a,b";
    QTest::newRow("size in first place") << "@5,0";
    QTest::newRow("empty part") << "1,,2,3";
    QTest::newRow("unknown reference") << "]5,0";
    // A number far outside the range of an int must be refused, not clamped.
    QTest::newRow("absurd number") << "1e300,0";
}

void LayoutTest::malformedPos()
{
    QFETCH(QString, text);
    // The list starts with one known entry so the test can see that a refused parse leaves the
    // output exactly as it was.
    QList<SPosCoord> out{SPosCoord{SPosCoord::Center, 7}};
    QVERIFY(!SLayoutParams::ParsePos(text, out));
    QCOMPARE(out.size(), 1); // left as it was
}

QTEST_MAIN(LayoutTest)
#include "tst_layout.moc"
