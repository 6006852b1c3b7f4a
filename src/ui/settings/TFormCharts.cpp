/*
 * Shows recorded trend curves for one unit or all units and lets the user zoom, pan, step a cursor
 * and export. Control runs from showCharts, setRange, setAbsoluteRange or a view change into
 * reload or loadForView, then startLoad, which reads the trend file on a worker thread into a
 * shared Load. finishLoad takes the result into data_, the span limits and the view, and redraw
 * turns data_ into line and scatter series, shading, hatching and event markers for
 * TrendChartView. Only one reading runs at a time: a request made during one sets reloadAgain_,
 * and samples that arrive meanwhile wait in lateRows_. Timers keep the right edge at the clock,
 * merge many redraw requests into one and read new history lines.
 */
#include "ui/settings/TFormCharts.h"

#include "ui/settings/SaveDialog.h"
#include "ui/settings/SettingsLook.h"

#include "app/Program.h"
#include "core/AtomicFile.h"
#include "core/Constants.h"
#include "trend/EventLog.h"
#include "trend/TrendRecorder.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCategoryAxis>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QDir>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineSeries>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QScatterSeries>
#include <QSqlDatabase>
#include <QSqlError>
#include <QThread>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <QValueAxis>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace kvu {

namespace {

// The base settings sheet with rules for this window's own object names appended, so they add to
// the base rules.
const QString kStyle = settingsStyleSheet() + uR"(
QLabel#L_status { color: #8BC0DA; font-weight: bold; }
QLabel#L_value { color: white; }
QCheckBox { color: white; font-family: Arial; spacing: 6px; }
QCheckBox:focus { text-decoration: underline; }
QGraphicsView#chartView { border: 2px solid #34434F; border-radius: 6px; background: #2A3641; }
QGraphicsView#chartView:focus { border: 2px solid white; }
QPushButton:disabled { background: #8395A6; border-color: #8395A6; color: #46576A; }
)"_s;

// Indexed by TrendMeasure: the colour of each measure while a single unit is shown.
const QColor kMeasureColor[kTrendMeasures] = {QColor(0xFF922B), QColor(0xFFD43B), QColor(0x4DABF7),
                                              QColor(0x69DB7C)};
// Indexed by unit number minus one, modulo MaxnAHU: a unit's colour while all units are shown.
const QColor kUnitColor[MaxnAHU] = {QColor(0xFF922B), QColor(0x4DABF7), QColor(0x69DB7C), QColor(0xDA77F2),
                                    QColor(0xFFD43B)};
// While all units are shown, colour tells the unit and this pen style tells the measure.
const Qt::PenStyle kMeasureStyle[kTrendMeasures] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine,
                                                    Qt::DashDotLine};
// Alpha 64 of 255 keeps the curves visible through the alarm shading.
const QColor kAlarmShade(255, 70, 70, 64);
const QColor kText(0xD8E6F0);
const QColor kGrid(0x46576A);

// Indexed by TrendMeasure; used for the check boxes, the legend's header row and the spoken
// legend.
const QString kMeasureName[kTrendMeasures] = {u"Температура"_s, u"Уставка"_s, u"Влажность"_s, u"Скорость"_s};
// The line each measure has when all units are shown, for the check boxes.
const QString kMeasureLine[kTrendMeasures] = {u"───"_s, u"- - -"_s, u"·····"_s, u"-·-·"_s};

// How each kind of event is marked: a shape that reads without its colour, and a colour.
enum class MarkerShape { Up, Down, Diamond, Circle, Square };
struct MarkerLook
{
    MarkerShape shape;
    QColor colour;
};
// Indexed by int(EventKind) in drawForeground, so the rows follow the order of EventKind's values;
// the row count also sizes the per-kind lastX array there.
const MarkerLook kMarkerLook[] = {
    {MarkerShape::Up, QColor(0xFF6B6B)},      // alarm raised
    {MarkerShape::Down, QColor(0x69DB7C)},    // alarm cleared
    {MarkerShape::Diamond, QColor(0x4DABF7)}, // mode change
    {MarkerShape::Circle, QColor(0x69DB7C)},  // power on
    {MarkerShape::Circle, QColor(0xADB5BD)},  // power off
    {MarkerShape::Square, QColor(0xFFFFFF)},  // program start
    {MarkerShape::Square, QColor(0xADB5BD)},  // program stop
};
// Pixel height of the strip along the plot's foot where markers sit; markers are centred at half
// this height above the bottom.
constexpr double kMarkerBand = 18;
// Horizontal pixel distance at which the pointer counts as over a marker; also the slack below and
// beside the plot.
constexpr double kMarkerReach = 6;
// At most this many event lines go into one tooltip.
constexpr int kMarkerLines = 10;

// Builds each marker as a polygon about c with radius 6 pixels; screen y grows downward, so Up has
// its apex at c.y - 6. Circle is a 12-gon of radius 5.1 and Square has sides of 9 pixels.
QPolygonF markerShape(MarkerShape shape, QPointF c)
{
    const double r = 6;
    switch (shape) {
    case MarkerShape::Up:
        return QPolygonF({c + QPointF(0, -r), c + QPointF(r, r * 0.8), c + QPointF(-r, r * 0.8)});
    case MarkerShape::Down:
        return QPolygonF({c + QPointF(0, r), c + QPointF(r, -r * 0.8), c + QPointF(-r, -r * 0.8)});
    case MarkerShape::Diamond:
        return QPolygonF({c + QPointF(0, -r), c + QPointF(r, 0), c + QPointF(0, r), c + QPointF(-r, 0)});
    case MarkerShape::Circle: {
        QPolygonF out;
        for (int i = 0; i < 12; ++i)
            out << c + QPointF(r * 0.85 * std::cos(i * M_PI / 6), r * 0.85 * std::sin(i * M_PI / 6));
        return out;
    }
    case MarkerShape::Square:
        return QPolygonF(QRectF(c - QPointF(r * 0.75, r * 0.75), QSizeF(r * 1.5, r * 1.5)));
    }
    // Reached only for a value outside the enum; the caller then draws an empty polygon.
    return {};
}

// The range box's item for a fixed span.
constexpr int kAbsoluteItem = -1;
// The factor the zoom-in button and the + key pass to zoomSpan; zooming out passes its inverse, 2.
constexpr double kZoomStep = 0.5;
// Left and Right keys pan a quarter of the view's width.
constexpr double kPanStep = 0.25;

// Formats in local time, as QDateTime::fromMSecsSinceEpoch returns local time by default.
QString timeText(qint64 ms, const QString &format = u"dd.MM.yyyy HH:mm:ss"_s)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString(format);
}

// The history lines the chart marks; the rest (messages, settings) stay in the journal.
std::vector<ChartEvent> chartEventsOf(const std::vector<EventMark> &marks)
{
    std::vector<ChartEvent> out;
    // Reserves the full input size as an upper bound, since only the kind Other is dropped.
    out.reserve(marks.size());
    for (const EventMark &m : marks) {
        if (m.kind != EventKind::Other)
            out.push_back({m.timeMs, m.unit, m.kind, m.text});
    }
    return out;
}

// New history lines are read at most this often while the window is open.
constexpr int kLiveEventsDelayMs = 1000;

} // namespace

// What a reading asks for and what it brings back; shared with the worker thread.
struct TFormCharts::Load
{
    // Filled by startLoad with the trend file's path at the time the reading starts.
    QString path;
    // 0 stands for all units; the worker passes TrendStore::kAllUnits to the store then.
    int unit = 0;
    qint64 fromMs = 0;
    qint64 toMs = 0;
    // The plot width used to choose a resolution; chartPixels keeps it at least 1000.
    int pixels = 1000;
    // Set: read this resolution over fromMs..toMs and keep the view (a zoom or a move); empty: read the
    // whole range at the resolution it needs.
    std::optional<TrendResolution> resolution;
    // Only one of rows and rollups is filled, as readAt tells: rows when it is Raw, rollups
    // otherwise.
    std::vector<TrendSample> rows;
    std::vector<TrendRollup> rollups;
    // The events of the span from the history lines, for the markers.
    std::vector<ChartEvent> events;
    // The resolution actually read, which is Raw when the store still has rollups pending even if
    // another one was asked for.
    TrendResolution readAt = TrendResolution::Raw;
    // Read only by whole-range loads; empty when the file holds nothing.
    std::optional<qint64> firstMs;
    // The clock when the reading began: lines written later are read as they come.
    qint64 startedMs = 0;
    // Text of the last failure: a store error replaces an event-reading error.
    QString error;
    bool damaged = false;
    // Time the worker spent, kept as loadMs_.
    qint64 elapsedMs = 0;
};

// Mouse tracking makes hovering without a button reach mouseMoveEvent; strong focus lets the keys
// reach the dialog's event filter; with no drag mode and no rubber band, panning is left to the
// mouse handlers below.
TrendChartView::TrendChartView(QChart *chart, QWidget *parent) : QChartView(chart, parent)
{
    setObjectName(u"chartView"_s);
    setRenderHint(QPainter::Antialiasing);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setDragMode(QGraphicsView::NoDrag);
    setRubberBand(QChartView::NoRubberBand);
}

// Each setter only stores its value and schedules a repaint of the viewport, which runs
// drawForeground.
void TrendChartView::setShading(std::vector<TrendSpan> periods)
{
    shading_ = std::move(periods);
    viewport()->update();
}

void TrendChartView::setSilence(TrendSpan span)
{
    silence_ = span;
    viewport()->update();
}

void TrendChartView::setEvents(std::vector<ChartEvent> events)
{
    events_ = std::move(events);
    viewport()->update();
}

// Returns the texts of the events under the pointer, or an empty string when the pointer is
// outside the marker strip or near no marker. The strip reaches from 18 pixels above the plot's
// bottom to 6 below it. For example, 14 events within 6 pixels give 10 lines and a last line
// counting the other 4.
QString TrendChartView::eventTextAt(QPointF pos) const
{
    const QRectF plot = chart()->plotArea();
    // The markers sit in a band along the foot of the plot.
    if (pos.x() < plot.left() - kMarkerReach || pos.x() > plot.right() + kMarkerReach ||
        pos.y() < plot.bottom() - kMarkerBand || pos.y() > plot.bottom() + kMarkerReach)
        return {};
    QStringList lines;
    int more = 0;
    // events_ here carry the texts redraw prefixed with their time and unit.
    for (const ChartEvent &e : events_) {
        if (std::abs(xOf(e.ms) - pos.x()) > kMarkerReach)
            continue;
        // Zoomed far out, one marker may stand for hundreds: the note stays readable.
        if (lines.size() < kMarkerLines)
            lines << e.text;
        else
            ++more;
    }
    if (more > 0)
        lines << u"… и ещё %1"_s.arg(more);
    return lines.join(u'\n');
}

void TrendChartView::setCursorTime(std::optional<qint64> ms)
{
    cursor_ = ms;
    viewport()->update();
}

// Maps a viewport x to a time linearly across the plot. For example, an axis from 0 to 3,600,000
// ms over a plot with left 100 and width 600 gives x = 400 the time 0 + round(300 / 600 ×
// 3,600,000) = 1,800,000.
qint64 TrendChartView::timeAt(double x) const
{
    // QCategoryAxis derives from QValueAxis, so the category time axis passes this cast.
    const auto *axis = qobject_cast<QValueAxis *>(chart()->axes(Qt::Horizontal).value(0));
    const QRectF plot = chart()->plotArea();
    // With no axis or no plot width yet, the answer is 0.
    if (!axis || plot.width() <= 0)
        return 0;
    const qint64 from = qint64(axis->min());
    const qint64 to = qint64(axis->max());
    return from + qint64(std::llround((x - plot.left()) / plot.width() * double(to - from)));
}

// The inverse of timeAt; times outside the axis range give x outside the plot, which callers clip
// or skip.
double TrendChartView::xOf(qint64 ms) const
{
    const auto *axis = qobject_cast<QValueAxis *>(chart()->axes(Qt::Horizontal).value(0));
    const QRectF plot = chart()->plotArea();
    if (!axis)
        return plot.left();
    const qint64 from = qint64(axis->min());
    const qint64 to = qint64(axis->max());
    // An empty or reversed axis range would divide by zero or less, so everything is placed at the
    // left edge.
    if (to <= from)
        return plot.left();
    return plot.left() + double(ms - from) / double(to - from) * plot.width();
}

// Paints over the chart, clipped to the plot, in this order: alarm shading, silence hatching,
// event markers and the cursor line, each later layer on top.
void TrendChartView::drawForeground(QPainter *painter, const QRectF &rect)
{
    QChartView::drawForeground(painter, rect);
    const QRectF plot = chart()->plotArea();
    painter->save();
    painter->setClipRect(plot);
    // Periods that meet on the screen are filled as one: years of daily alarms are thousands of them.
    std::optional<QRectF> pending;
    // Each span is clamped to the plot; a span that starts within a pixel of the pending
    // rectangle's right edge widens it. For example, spans at x 100–102 and 102.5–110 are filled
    // once, as 100–110.
    for (const TrendSpan &p : shading_) {
        const double x1 = std::max(plot.left(), xOf(p.from));
        const double x2 = std::min(plot.right(), xOf(p.to));
        if (x2 < plot.left() || x1 > plot.right())
            continue;
        // A short alarm stays visible however far the chart is zoomed out.
        const QRectF r(x1, plot.top(), std::max(2.0, x2 - x1), plot.height());
        if (pending && r.left() <= pending->right() + 1.0) {
            pending->setRight(std::max(pending->right(), r.right()));
            continue;
        }
        if (pending)
            painter->fillRect(*pending, kAlarmShade);
        pending = r;
    }
    if (pending)
        painter->fillRect(*pending, kAlarmShade);
    // A span of zero width means no silence to hatch.
    if (silence_.width() > 0) {
        // Nothing was recorded here up to now: hatched, so it does not pass for a flat curve.
        const double x1 = std::max(plot.left(), xOf(silence_.from));
        const double x2 = std::min(plot.right(), xOf(silence_.to));
        if (x2 > x1) {
            const QRectF band(x1, plot.top(), x2 - x1, plot.height());
            painter->fillRect(band, QBrush(QColor(0x8395A6), Qt::BDiagPattern));
            // The label is written only where the band is wider than 90 pixels.
            if (band.width() > 90) {
                painter->setPen(kText);
                painter->drawText(band, Qt::AlignCenter, u"нет данных"_s);
            }
        }
    }
    // Markers of one kind on the same pixel are drawn once.
    double lastX[std::size(kMarkerLook)];
    // Starting far to the left makes the first marker of each kind always drawn; a later one of
    // that kind within a pixel of the last drawn is skipped, which relies on events_ sorted by
    // time.
    std::fill(std::begin(lastX), std::end(lastX), -1e9);
    for (const ChartEvent &e : events_) {
        const double x = xOf(e.ms);
        // The kind Other has no marker.
        if (e.kind == EventKind::Other || x < plot.left() || x > plot.right() ||
            std::abs(x - lastX[int(e.kind)]) < 1.0)
            continue;
        lastX[int(e.kind)] = x;
        const MarkerLook &look = kMarkerLook[int(e.kind)];
        QPen line(look.colour, 1, Qt::DotLine);
        // A cosmetic pen stays one pixel wide whatever the painter's transform.
        line.setCosmetic(true);
        painter->setPen(line);
        // The dotted line stops at the marker strip and the marker sits centred in the strip.
        painter->drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom() - kMarkerBand));
        painter->setPen(QPen(QColor(0x25303A), 1));
        painter->setBrush(look.colour);
        painter->drawPolygon(markerShape(look.shape, QPointF(x, plot.bottom() - kMarkerBand / 2)));
    }
    // The cursor is a dashed white line across the plot's full height.
    if (cursor_) {
        const double x = xOf(*cursor_);
        QPen pen(Qt::white, 1, Qt::DashLine);
        pen.setCosmetic(true);
        painter->setPen(pen);
        painter->drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    }
    painter->restore();
}

// Wheel notches come as 120 units, so one notch forward gives a factor of 0.8 and one back 1.25,
// centred on the time under the pointer.
void TrendChartView::wheelEvent(QWheelEvent *event)
{
    const int delta = event->angleDelta().y();
    // A purely horizontal turn has no vertical delta; ignoring it passes the event on to the
    // parent.
    if (delta == 0) {
        event->ignore();
        return;
    }
    Q_EMIT zoomAt(std::pow(0.8, double(delta) / 120.0), timeAt(event->position().x()));
    event->accept();
}

// Taking focus on any press lets the keys work after a click; only the left button starts a drag.
void TrendChartView::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton)
        return;
    dragFrom_ = event->position();
    setCursor(Qt::ClosedHandCursor);
    // Makes the dialog keep the view as it is now, the base every following dragMoved is measured
    // from.
    Q_EMIT dragStarted();
    event->accept();
}

// While dragging, emits the pointer's offset from the press as a fraction of the plot width,
// negated: dragging 150 pixels right over a 600-pixel plot emits -0.25, the sign the Left key
// gives pan. Measuring from the press, not from the last move, keeps rounding from adding up.
void TrendChartView::mouseMoveEvent(QMouseEvent *event)
{
    const QRectF plot = chart()->plotArea();
    if (dragFrom_) {
        if (plot.width() > 0)
            Q_EMIT dragMoved(-(event->position().x() - dragFrom_->x()) / plot.width());
    } else if (plot.contains(event->position())) {
        // Hovering sets the cursor only inside the plot and only while no drag runs.
        Q_EMIT hovered(timeAt(event->position().x()));
    }
    // Tooltips are left alone during a drag.
    if (!dragFrom_) {
        const QString text = eventTextAt(event->position());
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(event->globalPosition().toPoint(), text, this);
    }
    event->accept();
}

void TrendChartView::mouseReleaseEvent(QMouseEvent *event)
{
    // Only the release of the left button ends a drag started by it.
    if (dragFrom_ && event->button() == Qt::LeftButton) {
        dragFrom_.reset();
        unsetCursor();
    }
    event->accept();
}

void TrendChartView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A double click shows the whole range of limits.
    Q_EMIT wholeRequested();
    event->accept();
}

TFormCharts::TFormCharts(Program &program, QWidget *parent)
    : QDialog(parent, kToolWindowFlags), program_(program)
{
    setUpSettingsWindow(this, u"FormCharts"_s, u"Графики"_s, kStyle);
    // Not modal, so the main window stays usable while the charts are open.
    setModal(false);
    build();
    resize(1180, 680);
}

// A QThread must not be destroyed while it runs, so a reading still in progress is waited for
// first.
TFormCharts::~TFormCharts()
{
    if (thread_) {
        thread_->wait();
        delete thread_;
    }
}

// Creates every control, layout, axis and timer and connects them; at its end the unit box is
// filled and the status and value lines are written before any reading.
void TFormCharts::build()
{

    unitBox_ = new QComboBox(this);
    unitBox_->setObjectName(u"CB_unit"_s);
    unitBox_->setAccessibleName(u"Вентустановка"_s);
    unitBox_->setMinimumWidth(200);
    rangeBox_ = new QComboBox(this);
    rangeBox_->setObjectName(u"CB_range"_s);
    rangeBox_->setAccessibleName(u"Период"_s);
    rangeBox_->addItem(u"Час"_s, int(TrendRange::Hour));
    rangeBox_->addItem(u"Сутки"_s, int(TrendRange::Day));
    rangeBox_->addItem(u"Неделя"_s, int(TrendRange::Week));
    rangeBox_->addItem(u"Всё"_s, int(TrendRange::All));
    rangeBox_->addItem(u"Интервал"_s, kAbsoluteItem);
    // The index is int(range_), so the first four items are added in the order of TrendRange's
    // values.
    rangeBox_->setCurrentIndex(int(range_));

    // Builds a date-time field with a calendar pop-up; its minimum width is the width of a full
    // date and time plus 48 pixels for the button and padding.
    const auto dateEdit = [this](const char *name, const QString &accessible) {
        auto *e = new QDateTimeEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setAccessibleName(accessible);
        e->setCalendarPopup(true);
        e->setDisplayFormat(u"dd.MM.yyyy HH:mm"_s);
        e->setTimeSpec(Qt::LocalTime);
        e->setMinimumWidth(e->fontMetrics().horizontalAdvance(u"00.00.0000 00:00"_s) + 48);
        // The calendar speaks Russian and starts the week on Monday whatever the workstation's locale.
        const QLocale ru(QLocale::Russian, QLocale::Russia);
        e->setLocale(ru);
        e->calendarWidget()->setLocale(ru);
        e->calendarWidget()->setFirstDayOfWeek(Qt::Monday);
        return e;
    };
    fromEdit_ = dateEdit("DT_from", u"Начало интервала"_s);
    toEdit_ = dateEdit("DT_to", u"Конец интервала"_s);
    apply_ = settingsButton(this, "B_apply", u"Показать"_s, u"Показать интервал"_s);
    prev_ = settingsButton(this, "B_prev", u"◀ Раньше"_s, u"Предыдущий период"_s);
    next_ = settingsButton(this, "B_next", u"Позже ▶"_s, u"Следующий период"_s);
    // setAbsoluteRange swaps a reversed pair and widens a too short one, so any two dates typed
    // here are accepted.
    connect(apply_, &QPushButton::clicked, this, [this] {
        setAbsoluteRange(
            {fromEdit_->dateTime().toMSecsSinceEpoch(), toEdit_->dateTime().toMSecsSinceEpoch()});
    });
    // previousPeriod and nextPeriod step by the width of what is shown.
    connect(prev_, &QPushButton::clicked, this, &TFormCharts::previousPeriod);
    connect(next_, &QPushButton::clicked, this, &TFormCharts::nextPeriod);
    // Enter in a date field shows the span at once.
    for (QDateTimeEdit *e : {fromEdit_, toEdit_})
        e->installEventFilter(this);

    // Off at first; scaleLow_ and scaleHigh_ stay disabled until it is checked.
    manual_ = new QCheckBox(u"Шкала °C вручную:"_s, this);
    manual_->setObjectName(u"CB_manualScale"_s);
    manual_->setAccessibleName(u"Шкала температуры вручную"_s);
    const auto scaleBox = [this](const char *name, const QString &accessible) {
        auto *b = new QDoubleSpinBox(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAccessibleName(accessible);
        // Temperatures from -60 to 150 °C with one decimal.
        b->setRange(-60, 150);
        b->setDecimals(1);
        b->setSuffix(u" °C"_s);
        b->setEnabled(false);
        return b;
    };
    scaleLow_ = scaleBox("SB_scaleLow", u"Низ шкалы температуры"_s);
    scaleHigh_ = scaleBox("SB_scaleHigh", u"Верх шкалы температуры"_s);
    // On switching on with an unusable pair, such as both boxes still at 0, the boxes take the
    // automatic axis range, so the manual scale starts where the chart is.
    connect(manual_, &QCheckBox::toggled, this, [this](bool on) {
        if (on && scaleLow_->value() >= scaleHigh_->value()) {
            scaleLow_->setValue(temperAxis_->min());
            scaleHigh_->setValue(temperAxis_->max());
        }
        setManualScale(on ? std::optional(std::pair(scaleLow_->value(), scaleHigh_->value())) : std::nullopt);
    });
    for (QDoubleSpinBox *b : {scaleLow_, scaleHigh_}) {
        // A pair the other way round is a value being typed: the scale waits for a sensible one.
        connect(b, &QDoubleSpinBox::valueChanged, this, [this] {
            if (manual_->isChecked() && scaleLow_->value() < scaleHigh_->value())
                setManualScale(std::pair(scaleLow_->value(), scaleHigh_->value()));
        });
    }

    // The object name picks up the base sheet's tile rule: a lighter frame with round corners.
    auto *tile = new QFrame(this);
    tile->setObjectName(u"tile"_s);
    // Two rows, so that the window fits a screen 1024 pixels wide: what and which period, then the span.
    auto *rows = new QVBoxLayout(tile);
    rows->setContentsMargins(14, 10, 14, 10);
    rows->setSpacing(8);
    auto *top = new QHBoxLayout;
    top->setSpacing(8);
    auto *span = new QHBoxLayout;
    span->setSpacing(8);
    rows->addLayout(top);
    rows->addLayout(span);
    // The ampersand marks the Alt key letter; the buddy gets focus when it is pressed.
    auto *unitLabel = new QLabel(u"&Вентустановка:"_s, this);
    unitLabel->setBuddy(unitBox_);
    auto *rangeLabel = new QLabel(u"&Период:"_s, this);
    rangeLabel->setBuddy(rangeBox_);
    top->addWidget(unitLabel);
    top->addWidget(unitBox_);
    top->addSpacing(8);
    top->addWidget(rangeLabel);
    top->addWidget(rangeBox_);
    top->addWidget(prev_);
    top->addWidget(next_);
    top->addStretch(1);
    auto *fromLabel = new QLabel(u"&С:"_s, this);
    fromLabel->setBuddy(fromEdit_);
    auto *toLabel = new QLabel(u"П&о:"_s, this);
    toLabel->setBuddy(toEdit_);
    span->addWidget(fromLabel);
    span->addWidget(fromEdit_);
    span->addWidget(toLabel);
    span->addWidget(toEdit_);
    span->addWidget(apply_);
    span->addStretch(1);

    auto *measures = new QHBoxLayout;
    measures->setContentsMargins(14, 0, 14, 0);
    measures->setSpacing(8);
    const char *boxNames[kTrendMeasures] = {"CB_temper", "CB_target", "CB_humidity", "CB_speed"};
    // Each box starts checked and calls setMeasureShown with its index when toggled.
    for (int m = 0; m < kTrendMeasures; ++m) {
        auto *box = new QCheckBox(kMeasureName[m], this);
        box->setObjectName(QString::fromLatin1(boxNames[m]));
        box->setAccessibleName(kMeasureName[m]);
        box->setChecked(true);
        connect(box, &QCheckBox::toggled, this, [this, m](bool on) { setMeasureShown(TrendMeasure(m), on); });
        measureBox_[m] = box;
        measures->addWidget(box);
    }
    measures->addSpacing(16);
    measures->addWidget(manual_);
    auto *lowLabel = new QLabel(u"о&т:"_s, this);
    lowLabel->setBuddy(scaleLow_);
    auto *highLabel = new QLabel(u"&до:"_s, this);
    highLabel->setBuddy(scaleHigh_);
    measures->addWidget(lowLabel);
    measures->addWidget(scaleLow_);
    measures->addWidget(highLabel);
    measures->addWidget(scaleHigh_);
    measures->addStretch(1);

    chart_ = new QChart;
    // The chart's own legend is hidden; legend_ shows names and figures instead.
    chart_->legend()->hide();
    chart_->setBackgroundBrush(QColor(0x2A3641));
    chart_->setBackgroundRoundness(0);
    chart_->setPlotAreaBackgroundBrush(QColor(0x25303A));
    chart_->setPlotAreaBackgroundVisible(true);
    chart_->setMargins(QMargins(6, 8, 6, 4));
    QFont axisFont(u"Arial"_s);
    axisFont.setPixelSize(12);
    // Gives an axis the common font, colours and title; captures axisFont by reference and is used
    // only here.
    const auto styleAxis = [&](QAbstractAxis *axis, const QString &title, const QColor &titleColour) {
        axis->setLabelsFont(axisFont);
        axis->setLabelsColor(kText);
        axis->setGridLineColor(kGrid);
        axis->setLinePenColor(QColor(0x8395A6));
        axis->setTitleText(title);
        axis->setTitleFont(axisFont);
        axis->setTitleBrush(titleColour);
    };
    // Marks on round local times, placed by the window (a date-time axis only divides evenly).
    timeAxis_ = new QCategoryAxis(this);
    styleAxis(timeAxis_, QString(), kText);
    // Each label sits at its category's end value, the tick's time, and not centred between ticks.
    timeAxis_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    chart_->addAxis(timeAxis_, Qt::AlignBottom);
    temperAxis_ = new QValueAxis(this);
    styleAxis(temperAxis_, u"Температура, °C"_s, kMeasureColor[0]);
    // updateValueAxis replaces this format as the range changes.
    temperAxis_->setLabelFormat(u"%d"_s);
    chart_->addAxis(temperAxis_, Qt::AlignLeft);
    humidityAxis_ = new QValueAxis(this);
    styleAxis(humidityAxis_, u"Влажность, %"_s, kMeasureColor[2]);
    // Humidity keeps a fixed 0–100 range with ticks every 20.
    humidityAxis_->setRange(0, 100);
    humidityAxis_->setTickCount(6);
    humidityAxis_->setLabelFormat(u"%d"_s);
    humidityAxis_->setGridLineVisible(false);
    chart_->addAxis(humidityAxis_, Qt::AlignRight);
    speedAxis_ = new QValueAxis(this);
    styleAxis(speedAxis_, u"Скорость"_s, kMeasureColor[3]);
    // The speed range is set in updateAxes from the highest speed shown.
    speedAxis_->setLabelFormat(u"%d"_s);
    speedAxis_->setGridLineVisible(false);
    chart_->addAxis(speedAxis_, Qt::AlignRight);

    chartView_ = new TrendChartView(chart_, this);
    chartView_->setAccessibleName(u"График"_s);
    chartView_->setMinimumSize(500, 260);
    // The dialog's event filter handles the chart's keys.
    chartView_->installEventFilter(this);
    // Zooms about the time under the pointer, kept within limits_.
    connect(chartView_, &TrendChartView::zoomAt, this,
            [this](double factor, qint64 centre) { setView(zoomSpan(view_, limits_, factor, centre)); });
    connect(chartView_, &TrendChartView::dragStarted, this, [this] { dragStart_ = view_; });
    // Pans the span remembered at dragStarted, not the current view, by the fraction moved since
    // the press.
    connect(chartView_, &TrendChartView::dragMoved, this,
            [this](double fraction) { setView(panSpan(dragStart_, limits_, fraction)); });
    connect(chartView_, &TrendChartView::hovered, this, [this](qint64 ms) { setCursorTime(ms); });
    connect(chartView_, &TrendChartView::wholeRequested, this, &TFormCharts::showWhole);

    legend_ = new QLabel(this);
    legend_->setObjectName(u"L_legend"_s);
    legend_->setTextFormat(Qt::RichText);
    legend_->setAccessibleName(u"Сводка по кривым"_s);
    value_ = new QLabel(this);
    value_->setObjectName(u"L_value"_s);
    value_->setAccessibleName(u"Значения под курсором"_s);
    value_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    value_->setWordWrap(true);
    // Room for two lines, so the window does not jump when the value text grows to two lines.
    value_->setMinimumHeight(value_->fontMetrics().height() * 2 + 4);
    value_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    status_ = new QLabel(this);
    status_->setObjectName(u"L_status"_s);
    status_->setAccessibleName(u"Состояние графиков"_s);
    status_->setWordWrap(true);
    zoomIn_ = settingsButton(this, "B_zoomIn", u"Увеличить"_s, u"Увеличить"_s);
    zoomOut_ = settingsButton(this, "B_zoomOut", u"Уменьшить"_s, u"Уменьшить"_s);
    whole_ = settingsButton(this, "B_whole", u"Весь период"_s, u"Весь период"_s);
    png_ = settingsButton(this, "B_png", u"Сохранить PNG…"_s, u"Сохранить PNG"_s);
    csv_ = settingsButton(this, "B_csv", u"Сохранить CSV…"_s, u"Сохранить CSV"_s);
    close_ = settingsButton(this, "B_close", u"Закрыть"_s, u"Закрыть графики"_s);
    connect(zoomIn_, &QPushButton::clicked, this, [this] { zoom(kZoomStep); });
    connect(zoomOut_, &QPushButton::clicked, this, [this] { zoom(1.0 / kZoomStep); });
    connect(whole_, &QPushButton::clicked, this, &TFormCharts::showWhole);
    connect(png_, &QPushButton::clicked, this, &TFormCharts::exportPng);
    connect(csv_, &QPushButton::clicked, this, &TFormCharts::exportCsv);
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(status_, 1);
    for (QPushButton *b : {zoomIn_, zoomOut_, whole_, png_, csv_, close_})
        bottom->addWidget(b);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(12, 12, 12, 12);
    root->setSpacing(8);
    root->addWidget(tile);
    root->addLayout(measures);
    root->addWidget(legend_);
    root->addWidget(chartView_, 1);
    root->addWidget(value_);
    root->addLayout(bottom);

    // Tab order follows the visual rows from top to bottom; each pair is chained to the next.
    QWidget *order[] = {unitBox_,  rangeBox_,      prev_,          next_,          fromEdit_,      toEdit_,
                        apply_,    measureBox_[0], measureBox_[1], measureBox_[2], measureBox_[3], manual_,
                        scaleLow_, scaleHigh_,     chartView_,     zoomIn_,        zoomOut_,       whole_,
                        png_,      csv_,           close_};
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    // activated is sent only on the user's choice, so filling or setting the box from code starts
    // no reading.
    connect(unitBox_, &QComboBox::activated, this, [this] { setUnit(unitBox_->currentData().toInt()); });
    connect(rangeBox_, &QComboBox::activated, this, [this] {
        const int data = rangeBox_->currentData().toInt();
        // The "Интервал" item takes its span from the two date fields.
        if (data == kAbsoluteItem)
            setAbsoluteRange(
                {fromEdit_->dateTime().toMSecsSinceEpoch(), toEdit_->dateTime().toMSecsSinceEpoch()});
        else
            setRange(TrendRange(data));
    });

    // The right edge keeps up with the clock while no unit records anything.
    followTimer_ = new QTimer(this);
    // Every 15 seconds, so the right edge keeps near the clock while no samples arrive.
    followTimer_->setInterval(15 * 1000);
    connect(followTimer_, &QTimer::timeout, this, &TFormCharts::followNow);
    followTimer_->start();

    // Wheel turns and drags come many to a frame: the curves are drawn once for all of them.
    redrawTimer_ = new QTimer(this);
    // A single-shot timer with no delay: scheduleRedraw restarts it, and all requests made before
    // the event loop runs again lead to one redraw.
    redrawTimer_->setSingleShot(true);
    redrawTimer_->setInterval(0);
    connect(redrawTimer_, &QTimer::timeout, this, &TFormCharts::redraw);
    // History lines written while the window is open become markers, a batch at a time.
    eventsTimer_ = new QTimer(this);
    eventsTimer_->setSingleShot(true);
    // Started by the first new history line and not restarted while it runs, so a burst of lines
    // is read in one go about a second later.
    eventsTimer_->setInterval(kLiveEventsDelayMs);
    connect(eventsTimer_, &QTimer::timeout, this, &TFormCharts::readNewEvents);
    connect(&program_.events(), &EventLog::added, this, [this] {
        // Lines written while the window is hidden are left to the next reading.
        if (isVisible() && !eventsTimer_->isActive())
            eventsTimer_->start();
    });

    fillUnitBox();
    showStatus();
    showValues();
}

qint64 TFormCharts::nowMs() const
{
    // Times come from the program's clock, the same one that stamps the recorded samples.
    return program_.clock().now().toMSecsSinceEpoch();
}

QString TFormCharts::unitTitle(int n) const
{
    // NameAHU is indexed by unit number from 1; numbers outside 1..MaxnAHU get no name. A unit 3
    // with no name or named "-" reads "№3".
    const QString name = n >= 1 && n <= MaxnAHU ? program_.u.NameAHU[std::size_t(n)].trimmed() : QString();
    // "-" is the name of a unit nobody has named.
    return name.isEmpty() || name == u"-"_s ? u"№%1"_s.arg(n) : u"№%1 %2"_s.arg(n).arg(name);
}

void TFormCharts::fillUnitBox()
{
    unitBox_->clear();
    unitBox_->addItem(u"Все"_s, 0);
    // The configured count is clamped to 1..MaxnAHU.
    const int count = std::clamp(program_.u.nAHU, 1, MaxnAHU);
    // Goes up to the selected unit even when it is above the count, so a selected unit stays
    // listed.
    for (int n = 1; n <= std::max(count, unit_); ++n)
        unitBox_->addItem(unitTitle(n), n);
    // Falls back to the "Все" item when unit_ is not listed.
    unitBox_->setCurrentIndex(std::max(0, unitBox_->findData(unit_)));
}

void TFormCharts::showCharts(int n)
{
    // Unit 0 means all units; larger numbers are clamped to MaxnAHU.
    unit_ = std::clamp(n, 0, MaxnAHU);
    // Opened from a menu, the window shows the period up to now again.
    absolute_.reset();
    // Controls are synced before the reading, so they show the rolling range at once.
    syncRangeControls();
    fillUnitBox();
    show();
    raise();
    activateWindow();
    reload();
}

void TFormCharts::setUnit(int n)
{
    n = std::clamp(n, 0, MaxnAHU);
    // The box follows even when the unit is already selected, since an external call may not have
    // gone through it.
    if (unitBox_->findData(n) >= 0)
        unitBox_->setCurrentIndex(unitBox_->findData(n));
    // Choosing the unit already shown starts no reading.
    if (n == unit_)
        return;
    unit_ = n;
    reload();
}

void TFormCharts::showChartsAt(int unit, qint64 ms)
{
    unit_ = std::clamp(unit, 0, MaxnAHU);
    fillUnitBox();
    // For example, with now at 12:00 and a day of 24 hours, a moment at 03:00 today lies within 12
    // hours of now and opens the rolling day; 20:00 yesterday opens the fixed span from 08:00
    // yesterday to 08:00 today.
    const qint64 now = nowMs();
    const qint64 day = trendRangeMs(TrendRange::Day);
    // The last day follows new samples; an older moment gets the day around it.
    if (ms >= now - day / 2) {
        absolute_.reset();
        range_ = TrendRange::Day;
    } else {
        absolute_ = TrendSpan{ms - day / 2, ms + day / 2};
    }
    // finishLoad puts the cursor here once the samples are read, snapped to the nearest one.
    pendingCursor_ = ms;
    syncRangeControls();
    show();
    raise();
    activateWindow();
    reload();
}

void TFormCharts::setRange(TrendRange range)
{
    // Choosing the range already shown only brings the controls back in line and starts no
    // reading.
    if (range == range_ && !absolute_) {
        syncRangeControls();
        return;
    }
    range_ = range;
    absolute_.reset();
    syncRangeControls();
    reload();
}

void TFormCharts::setAbsoluteRange(TrendSpan span)
{
    // A reversed pair is swapped; a span shorter than kTrendMinViewMs is widened from its start.
    if (span.to < span.from)
        std::swap(span.from, span.to);
    if (span.width() < kTrendMinViewMs)
        span.to = span.from + kTrendMinViewMs;
    absolute_ = span;
    syncRangeControls();
    reload();
}

void TFormCharts::previousPeriod()
{
    // From a rolling range the step is taken from limits_, what that range covers now: from the
    // last day, the previous day ends where the last one begins.
    const TrendSpan shown = absolute_ ? *absolute_ : limits_;
    setAbsoluteRange({shown.from - shown.width(), shown.from});
}

void TFormCharts::nextPeriod()
{
    // A rolling range already ends at now, so there is nothing later.
    if (!absolute_)
        return; // already at now
    const TrendSpan next{absolute_->to, absolute_->to + absolute_->width()};
    const qint64 now = nowMs();
    // A step that still ends before now is shown as a fixed span.
    if (next.to < now) {
        setAbsoluteRange(next);
        return;
    }
    // Reaching now: the period back from now of that length, which follows new samples.
    for (TrendRange r : {TrendRange::Hour, TrendRange::Day, TrendRange::Week}) {
        // A step of exactly an hour, a day or a week that reaches now becomes that rolling range;
        // for example a fixed week ending three days ago turns into the last week.
        if (trendRangeMs(r) == next.width()) {
            absolute_.reset();
            range_ = r;
            syncRangeControls();
            reload();
            return;
        }
    }
    // Any other width becomes a fixed span of that width ending now.
    setAbsoluteRange({now - next.width(), now});
}

void TFormCharts::syncRangeControls()
{
    // The "Интервал" item while a fixed span is shown, else the rolling range's item.
    rangeBox_->setCurrentIndex(rangeBox_->findData(absolute_ ? kAbsoluteItem : int(range_)));
    const TrendSpan span = absolute_ ? *absolute_ : limits_;
    // Before the first reading limits_ is empty, and the fields keep what they hold.
    if (span.width() > 0) {
        // The fields are set with their signals blocked, so writing them triggers nothing.
        const QSignalBlocker a(fromEdit_), b(toEdit_);
        fromEdit_->setDateTime(QDateTime::fromMSecsSinceEpoch(span.from));
        toEdit_->setDateTime(QDateTime::fromMSecsSinceEpoch(span.to));
    }
    // Next only for a fixed span; Previous for any span except the rolling range over everything.
    next_->setEnabled(absolute_.has_value());
    prev_->setEnabled(absolute_ || range_ != TrendRange::All);
}

void TFormCharts::followNow()
{
    // Nothing moves while hidden, while a reading runs or while a fixed span is shown.
    if (!isVisible() || thread_ || absolute_)
        return;
    // The view counts as following when its right edge is at the limits' right edge.
    const bool following = view_.to >= limits_.to;
    updateLimits(std::max(nowMs(), data_.extent().to));
    // A following view moves to the new right edge with its width kept; any other view stays where
    // it is, with panSpan and a zero fraction bounding it by the new limits.
    view_ = following ? panSpan({limits_.to - view_.width(), limits_.to}, limits_, 0.0)
                      : panSpan(view_, limits_, 0.0);
    syncRangeControls();
    scheduleRedraw();
}

// Normalises the pair, puts it into the controls and redraws; an empty optional returns the scale
// to automatic fitting.
void TFormCharts::setManualScale(std::optional<std::pair<double, double>> range)
{
    if (range && range->first > range->second)
        std::swap(range->first, range->second);
    // At least 0.1 °C apart: for example 20 and 20.05 become 20 and 20.1.
    if (range && range->second - range->first < 0.1)
        range->second = range->first + 0.1;
    manualScale_ = range;
    {
        // Signals are blocked while the controls are set, so they do not call back into the
        // toggled and valueChanged handlers.
        const QSignalBlocker a(manual_), b(scaleLow_), c(scaleHigh_);
        manual_->setChecked(range.has_value());
        if (range) {
            scaleLow_->setValue(range->first);
            scaleHigh_->setValue(range->second);
        }
    }
    scaleLow_->setEnabled(range.has_value());
    scaleHigh_->setEnabled(range.has_value());
    scheduleRedraw();
}

void TFormCharts::setEvents(std::vector<ChartEvent> events)
{
    // Sorted by time; the stable sort keeps the order of events stamped at the same moment.
    std::stable_sort(events.begin(), events.end(),
                     [](const ChartEvent &a, const ChartEvent &b) { return a.ms < b.ms; });
    events_ = std::move(events);
    scheduleRedraw();
}

void TFormCharts::setMeasureShown(TrendMeasure m, bool shown)
{
    const int k = int(m);
    // When called from outside, this sets the box, whose signal re-enters with the same value and
    // does the work; this call then stops at the next test.
    if (measureBox_[k]->isChecked() != shown)
        measureBox_[k]->setChecked(shown); // comes back here through the box's signal
    // Nothing is redrawn when the measure is already in that state.
    if (shown_[k] == shown)
        return;
    shown_[k] = shown;
    updateAxes();
    scheduleRedraw();
}

void TFormCharts::reload()
{
    // Only one reading runs at a time; finishLoad drops the running reading's result and calls
    // reload again.
    if (thread_) {
        reloadAgain_ = true;
        return;
    }
    auto load = std::make_shared<Load>();
    const qint64 now = nowMs();
    // A rolling range reads from its length before now, the whole range from time 0.
    load->fromMs = range_ == TrendRange::All ? 0 : now - trendRangeMs(range_);
    // Samples stamped a little ahead (a clock set back) are shown too.
    load->toMs = now + 24LL * 60 * 60 * 1000;
    // A fixed span replaces both ends.
    if (absolute_) {
        load->fromMs = absolute_->from;
        load->toMs = absolute_->to;
    }
    startLoad(load);
}

int TFormCharts::chartPixels() const
{
    // Not less than a common screen's width: a window not laid out yet has no plot area to tell.
    return std::max(1000, int(chart_->plotArea().width()));
}

// Fills the request's common fields and runs the reading on a low-priority worker; the worker
// touches only the shared Load and its own TrendStore. pending_ keeps the same Load for
// finishLoad.
void TFormCharts::startLoad(const std::shared_ptr<Load> &load)
{
    load->path = program_.trend().filePath();
    load->unit = unit_;
    load->pixels = chartPixels();
    const qint64 now = nowMs();
    // The clock at the start, taken once, also serves the worker's choice of resolution.
    load->startedMs = now;
    // thread_ is set here, so showStatus below reports reading and disables the buttons that need
    // data.
    pending_ = load;
    thread_ = QThread::create([load, now] {
        QElapsedTimer t;
        t.start();
        // A file not made yet means nothing recorded yet; reading must not create it.
        if (QFileInfo::exists(load->path)) {
            TrendStore store(load->path);
            if (store.open(TrendStore::Check::None)) {
                // The store's own marker for all units stands for unit 0.
                const int unit = load->unit == 0 ? TrendStore::kAllUnits : load->unit;
                if (!load->resolution) {
                    // Whole-range loads choose their resolution from the span actually recorded:
                    // for the whole range, asked from time 0 in a file starting 30 days ago, it is
                    // chosen for 30 days.
                    load->firstMs = store.firstTime();
                    const qint64 from = std::max(load->fromMs, load->firstMs.value_or(now));
                    load->readAt = chooseTrendResolution(now - from, load->pixels);
                } else {
                    load->readAt = *load->resolution;
                }
                // Rows from before the rollups are read raw until their rollups are built.
                if (load->readAt != TrendResolution::Raw && store.rollupsPending())
                    load->readAt = TrendResolution::Raw;
                if (load->readAt == TrendResolution::Raw)
                    load->rows = store.samples(unit, load->fromMs, load->toMs);
                else
                    load->rollups = store.rollups(load->readAt, unit, load->fromMs, load->toMs);
                // A file from before the event table has no events; its table is made by the writer.
                const QString name = store.connectionName();
                // Looks up the store's connection by name without opening it, and reads event
                // marks only if that file has an event table.
                if (QSqlDatabase::database(name, false).tables().contains(u"event"_s)) {
                    std::vector<EventMark> marks;
                    QSqlError error;
                    // A failed event read leaves events empty; its error is kept only when no
                    // earlier one was set.
                    if (ReadEventMarks(name, load->unit, load->fromMs, load->toMs, marks, &error))
                        load->events = chartEventsOf(marks);
                    else if (load->error.isEmpty())
                        load->error = error.text();
                }
            }
            // Store errors replace the event-reading error.
            if (!store.lastError().isEmpty())
                load->error = store.lastError();
            // Read even when opening failed, so a damaged file is reported.
            load->damaged = store.damaged();
        }
        load->elapsedMs = t.elapsed();
    });
    // finished is sent from the worker and handled on this object's thread, where finishLoad runs.
    connect(thread_, &QThread::finished, this, &TFormCharts::finishLoad);
    showStatus();
    thread_->start(QThread::LowPriority);
}

void TFormCharts::loadForView()
{
    // Needs a previous reading with data and no reading in progress.
    if (thread_ || data_.empty())
        return;
    const TrendResolution want = chooseTrendResolution(view_.width(), chartPixels());
    const bool covered = view_.from >= loadedSpan_.from && view_.to <= loadedSpan_.to;
    // Nothing is read while the loaded span covers the view at the resolution its width needs.
    if (want == data_.resolution() && covered)
        return;
    // The view and as much again on each side, so that small moves need no reading.
    auto load = std::make_shared<Load>();
    // The resolution is fixed here, so finishLoad keeps the view, limits and cursor.
    load->resolution = want;
    // For example a view from 10:00 to 12:00 reads from 08:00 to 14:00.
    load->fromMs = view_.from - view_.width();
    // A view at the right edge also takes what is stamped a little ahead, as the whole range does.
    load->toMs = view_.to >= limits_.to ? limits_.to + 24LL * 60 * 60 * 1000 : view_.to + view_.width();
    startLoad(load);
}

void TFormCharts::finishLoad()
{
    // The thread has ended; wait makes sure it has returned before it is deleted.
    thread_->wait();
    delete thread_;
    thread_ = nullptr;
    const std::shared_ptr<Load> load = std::move(pending_);
    // The result is for a unit or span no longer wanted and is dropped unused.
    if (reloadAgain_) {
        reloadAgain_ = false;
        lateRows_.clear(); // the next reading asks for another unit or range
        reload();
        return;
    }
    loadMs_ = load->elapsedMs;
    error_ = !load->error.isEmpty();
    errorText_ = load->error;
    damaged_ = load->damaged;
    // The recorder learns of the damage and takes the file out of use.
    if (damaged_) // the recorder sets the file aside and starts a new one
        program_.trend().reportDamage(load->error);
    // Raw rows are kept with the recording interval in milliseconds; rollups with their
    // resolution.
    if (load->readAt == TrendResolution::Raw)
        data_.set(load->rows,
                  qint64(TrendRecorder::intervalMinutes(program_.s.IntervalRecGraph)) * 60 * 1000);
    else
        data_.setRollups(load->rollups, load->readAt);
    // Samples that arrived during the reading are added after it; exchange leaves lateRows_ empty.
    data_.append(std::exchange(lateRows_, {}));
    // The span read, which loadForView compares with later views and readNewEvents reads up to.
    loadedSpan_ = {load->fromMs, load->toMs};
    events_ = std::move(load->events);
    // Stamps have whole seconds: a line of the second the reading began may have come after it.
    liveEventsFrom_ = std::min(load->toMs, load->startedMs - 1000);
    // Only a whole-range reading resets the first time, the limits, the view and the cursor; zoom
    // and move readings keep them.
    if (!load->resolution) {
        firstMs_ = load->firstMs;
        updateLimits(nowMs());
        view_ = limits_;
        cursor_.reset();
        chartView_->setCursorTime(std::nullopt);
    }
    syncRangeControls();
    updateAxes();
    redraw();
    showStatus();
    // A moment asked for by showChartsAt is placed once, after the data it needs is there.
    if (const std::optional<qint64> at = std::exchange(pendingCursor_, std::nullopt))
        setCursorTime(*at);
    showValues();
    // Emitted last, once the controls, status and values show the result.
    Q_EMIT loaded();
}

// Sets limits_, the span the view may move within, from the range and data_; now is the right edge
// when no sample is later.
void TFormCharts::updateLimits(qint64 now)
{
    if (absolute_) {
        limits_ = *absolute_;
    } else if (range_ == TrendRange::All) {
        // The whole range: from the file's first time or the earliest loaded sample, whichever is
        // earlier, to the latest of now and the last sample; with neither known, the last hour.
        const TrendSpan e = data_.extent();
        // From the earliest time the file holds, also when only a part of it is read.
        const qint64 first = firstMs_ ? std::min(*firstMs_, data_.empty() ? *firstMs_ : e.from) : e.from;
        limits_ = data_.empty() && !firstMs_ ? TrendSpan{now - trendRangeMs(TrendRange::Hour), now}
                                             : TrendSpan{first, std::max(now, e.to)};
    } else {
        // A rolling range reaches back its length from now and forward to any sample stamped
        // later: for the last hour with now at 12:00 and a sample at 12:05, 11:00 to 12:05.
        limits_ = {now - trendRangeMs(range_), std::max(now, data_.extent().to)};
    }
    // Too narrow limits grow backward from their right edge.
    if (limits_.width() < kTrendMinViewMs)
        limits_.from = limits_.to - kTrendMinViewMs;
}

// Takes samples as they are recorded, for any unit.
void TFormCharts::addSamples(const std::vector<TrendSample> &rows)
{
    if (!isVisible())
        return; // the next showing reads them from the file
    std::vector<TrendSample> mine;
    // Only the shown unit's samples, or every unit's when all are shown.
    for (const TrendSample &s : rows) {
        if (unit_ == 0 || s.unit == unit_)
            mine.push_back(s);
    }
    // A fixed span ignores samples after its end.
    if (absolute_)
        std::erase_if(mine, [this](const TrendSample &s) { return s.timeMs > absolute_->to; });
    if (mine.empty())
        return;
    // The reading may have missed them, so they wait in lateRows_ and join when it finishes.
    if (thread_) {
        // The reading may have missed them: they join once it ends (a repeated sample is ignored).
        lateRows_.insert(lateRows_.end(), mine.begin(), mine.end());
        return;
    }
    // A view that showed the newest samples keeps following them.
    const bool following = view_.to >= limits_.to;
    data_.append(mine);
    // Samples stamped ahead of the clock push the right edge beyond now.
    const qint64 now = std::max(nowMs(), data_.extent().to);
    // A window left open for weeks keeps what the file keeps, no more.
    const qint64 keptMs = qint64(TrendRecorder::daysKept(program_.s.MaxNDayGraph)) * 24 * 60 * 60 * 1000;
    // A rolling range keeps only its length before now; the whole range keeps the days set to be
    // kept, 30 days being 2,592,000,000 ms.
    if (!absolute_)
        data_.dropBefore(now - (range_ == TrendRange::All ? keptMs : trendRangeMs(range_)));
    updateLimits(now);
    // The same following rule as in followNow.
    view_ = following ? panSpan({limits_.to - view_.width(), limits_.to}, limits_, 0.0)
                      : panSpan(view_, limits_, 0.0);
    updateAxes();
    scheduleRedraw();
    showStatus();
    showValues();
}

void TFormCharts::setView(TrendSpan view)
{
    // An unchanged view costs nothing: no redraw and no reading.
    if (view == view_)
        return;
    view_ = view;
    scheduleRedraw();
    // Once redrawn from what is loaded, the view may need a wider or finer reading.
    loadForView();
}

void TFormCharts::zoom(double factor)
{
    // Zooms about the cursor while it is in the view, else about the view's middle.
    const qint64 centre =
        cursor_ && *cursor_ >= view_.from && *cursor_ <= view_.to ? *cursor_ : view_.from + view_.width() / 2;
    setView(zoomSpan(view_, limits_, factor, centre));
}

void TFormCharts::pan(double fraction)
{
    setView(panSpan(view_, limits_, fraction));
}

void TFormCharts::showWhole()
{
    setView(limits_);
}

void TFormCharts::stepCursor(int step)
{
    // Without a cursor, the search starts a millisecond outside the view on the side it steps
    // from.
    const qint64 from = cursor_ ? *cursor_ : (step > 0 ? view_.from - 1 : view_.to + 1);
    const std::optional<qint64> t = data_.stepTime(from, step);
    if (!t)
        return;
    // A sample outside the view recentres the view on it, keeping the width.
    if (*t < view_.from || *t > view_.to)
        setView(panSpan({*t - view_.width() / 2, *t - view_.width() / 2 + view_.width()}, limits_, 0.0));
    setCursorTime(*t);
}

void TFormCharts::stepEvent(int step)
{
    // Steps through the events of the whole loaded span, sorted by time, strictly after or before
    // the start.
    const std::vector<ChartEvent> events = eventsIn(loadedSpan_);
    const qint64 from = cursor_ ? *cursor_ : (step > 0 ? view_.from - 1 : view_.to + 1);
    std::optional<qint64> t;
    if (step > 0) {
        const auto it =
            std::find_if(events.begin(), events.end(), [from](const ChartEvent &e) { return e.ms > from; });
        if (it != events.end())
            t = it->ms;
    } else {
        const auto it =
            std::find_if(events.rbegin(), events.rend(), [from](const ChartEvent &e) { return e.ms < from; });
        if (it != events.rend())
            t = it->ms;
    }
    if (!t)
        return;
    if (*t < view_.from || *t > view_.to)
        setView(panSpan({*t - view_.width() / 2, *t - view_.width() / 2 + view_.width()}, limits_, 0.0));
    // On the event itself, not on the sample nearest to it.
    cursor_ = *t;
    // The cursor is set directly, as setCursorTime would snap it to a sample.
    chartView_->setCursorTime(cursor_);
    showValues();
}

void TFormCharts::setCursorTime(std::optional<qint64> ms)
{
    // Snaps to the sample closest in time among the shown units: with the pointer at 12:00:20 and
    // samples at 12:00:00 and 12:00:30, the cursor goes to 12:00:30.
    if (ms) {
        // The cursor sits on the nearest sample of the units shown, when one is near.
        const TrendSample *best = nullptr;
        for (int n : shownUnits()) {
            const TrendSample *s = data_.nearest(n, *ms);
            if (s && (!best || std::llabs(s->timeMs - *ms) < std::llabs(best->timeMs - *ms)))
                best = s;
        }
        // With no sample found the cursor stays at the time asked for.
        if (best)
            ms = best->timeMs;
    }
    cursor_ = ms;
    chartView_->setCursorTime(ms);
    showValues();
}

// Units present in data_, limited to the selected one unless all are shown.
QList<int> TFormCharts::shownUnits() const
{
    QList<int> out;
    for (const TrendUnitSeries &u : data_.units()) {
        if (unit_ == 0 || u.unit == unit_)
            out.append(u.unit);
    }
    return out;
}

// Returns the index-th line series of a unit and measure, creating missing ones and attaching them
// to the time axis and the measure's value axis. Series are kept and reused across redraws; redraw
// hides the ones it does not use.
QLineSeries *TFormCharts::segmentSeries(int n, TrendMeasure m, int index)
{
    QList<QLineSeries *> &list = series_[{n, int(m)}];
    while (list.size() <= index) {
        auto *s = new QLineSeries;
        chart_->addSeries(s);
        s->attachAxis(timeAxis_);
        s->attachAxis(m == TrendMeasure::Humidity ? humidityAxis_
                      : m == TrendMeasure::Speed  ? speedAxis_
                                                  : temperAxis_);
        list.append(s);
    }
    return list[index];
}

void TFormCharts::scheduleRedraw()
{
    redrawTimer_->start();
}

void TFormCharts::redraw()
{
    QElapsedTimer t;
    t.start();
    // Stopping the timer lets a direct call cancel a pending one.
    redrawTimer_->stop();
    // Before the first reading there is no span yet; an empty time axis loses its labels for good.
    if (view_.width() <= 0)
        return;
    updateTimeAxis();

    // At least 100 buckets, or one per pixel of plot width.
    const int buckets = std::max(100, int(chart_->plotArea().width()));
    const bool all = unit_ == 0;
    // How many line series each unit and measure used this time; the rest are hidden after the
    // loop.
    std::map<std::pair<int, int>, int> used;
    std::vector<TrendSpan> alarms;
    for (int n : shownUnits()) {
        for (int k = 0; k < kTrendMeasures; ++k) {
            if (!shown_[k])
                continue;
            // Each segment is a run of points without a gap; a gap starts a new segment and
            // series.
            const QList<QList<QPointF>> segments = data_.curve(n, TrendMeasure(k), view_, buckets);
            // Units from 1 give colour indexes from 0.
            QPen pen(all ? kUnitColor[(n - 1) % MaxnAHU] : kMeasureColor[k]);
            pen.setWidthF(2.0);
            // One unit: colour by measure, with the target dashed; all units: colour by unit,
            // style by measure.
            pen.setStyle(all ? kMeasureStyle[k]
                             : (k == int(TrendMeasure::Target) ? Qt::DashLine : Qt::SolidLine));
            // Step measures are drawn with trendStepPoints, keeping a value until it changes.
            const bool steps = trendMeasureIsStep(TrendMeasure(k));
            // A sample alone between gaps is a marker: a line needs two.
            QList<QPointF> lone;
            int lines = 0;
            for (const QList<QPointF> &segment : segments) {
                if (segment.size() == 1) {
                    lone.append(segment.front());
                    continue;
                }
                QLineSeries *s = segmentSeries(n, TrendMeasure(k), lines++);
                s->setPen(pen);
                // The whole point list is replaced in one call.
                s->replace(steps ? trendStepPoints(segment) : segment);
                s->setVisible(true);
            }
            // Stored even when 0, so the loop below can tell a used key from a key not drawn at
            // all.
            used[{n, k}] = lines;
            QScatterSeries *&marks = markers_[{n, k}];
            // A scatter series is made only when a lone point first needs one, then kept.
            if (!marks && !lone.isEmpty()) {
                marks = new QScatterSeries;
                marks->setMarkerSize(7);
                chart_->addSeries(marks);
                marks->attachAxis(timeAxis_);
                marks->attachAxis(k == int(TrendMeasure::Humidity) ? humidityAxis_
                                  : k == int(TrendMeasure::Speed)  ? speedAxis_
                                                                   : temperAxis_);
            }
            if (marks) {
                marks->setColor(pen.color());
                marks->setBorderColor(pen.color());
                marks->replace(lone);
                // Hidden when there is no lone point this time.
                marks->setVisible(!lone.isEmpty());
            }
        }
        const std::vector<TrendSpan> periods = data_.alarmPeriods(n);
        alarms.insert(alarms.end(), periods.begin(), periods.end());
    }
    for (auto &[key, list] : series_) {
        // Keys not drawn this time, such as a hidden measure or another unit, keep none of their
        // series.
        const int keep = used.contains(key) ? used[key] : 0;
        for (qsizetype i = keep; i < list.size(); ++i) {
            // Only series that hold points are cleared.
            if (list[i]->count() > 0)
                list[i]->clear();
            list[i]->setVisible(false);
        }
    }
    // Scatter series of keys not drawn this time are emptied and hidden; drawn keys were handled
    // above.
    for (auto &[key, marks] : markers_) {
        if (marks && !used.contains(key)) {
            marks->clear();
            marks->setVisible(false);
        }
    }
    chartView_->setShading(std::move(alarms));
    // Rebuilt for the view, as the value axis and the legend read it.
    stats_.clear();
    for (int n : shownUnits()) {
        for (int k = 0; k < kTrendMeasures; ++k) {
            if (!shown_[k])
                continue;
            // From rollups: their own extremes, and the mean weighted by each one's samples.
            const TrendSpanStats st = data_.stats(n, TrendMeasure(k), view_);
            if (st.count > 0)
                stats_[{n, k}] = TrendStats{st.min, st.max, st.mean, st.last, st.count};
        }
    }
    // After the stats, which this, the legend and the silence band all depend on.
    updateValueAxis();
    updateLegend();
    updateSilence();
    // Each marker's text names its time and unit, for the pointer.
    std::vector<ChartEvent> events = eventsIn(view_);
    // For example a unit's event reads as its date and time, two spaces, "№2: " and its text;
    // events of unit 0 name the program.
    for (ChartEvent &e : events)
        e.text =
            timeText(e.ms) + u"  "_s + (e.unit == 0 ? u"Программа"_s : unitTitle(e.unit)) + u": "_s + e.text;
    chartView_->setEvents(std::move(events));
    // Last, so the accessible description counts the events just given to the view.
    describeView();
    // Time spent on this redraw, kept as drawMs_.
    drawMs_ = t.elapsed();
}

// The recorded events of the shown unit, or of every unit when an empty list is passed, within
// span, with alarm clearings found in the samples added, all sorted by time.
std::vector<ChartEvent> TFormCharts::eventsIn(TrendSpan span) const
{
    std::vector<ChartEvent> all = chartEventsIn(events_, span, unit_ == 0 ? QList<int>{} : QList<int>{unit_});
    // The history records when an alarm is raised, not when it clears: the samples tell that.
    for (int n : shownUnits()) {
        for (qint64 ms : data_.alarmClearings(n)) {
            if (ms >= span.from && ms <= span.to)
                all.push_back({ms, n, EventKind::AlarmCleared, u"Авария снята"_s});
        }
    }
    std::stable_sort(all.begin(), all.end(),
                     [](const ChartEvent &a, const ChartEvent &b) { return a.ms < b.ms; });
    return all;
}

void TFormCharts::readNewEvents()
{
    // During a reading the check comes back after another delay, once the reading's own events are
    // in.
    if (thread_) {
        eventsTimer_->start(); // after the reading, which may have missed them
        return;
    }
    // A fixed span that ended before now gets no new lines.
    if (!isVisible() || (absolute_ && absolute_->to < nowMs()))
        return;
    // The lines since the last reading: a short span, found through the index on time.
    const qint64 from = liveEventsFrom_;
    // Reads from liveEventsFrom_ up to the end of the loaded span.
    std::vector<ChartEvent> fresh = chartEventsOf(program_.events().events(unit_, from, loadedSpan_.to));
    // Events from that time on are replaced by the fresh ones, so lines of the overlapping second
    // are not counted twice.
    std::erase_if(events_, [from](const ChartEvent &e) { return e.ms >= from; });
    events_.insert(events_.end(), fresh.begin(), fresh.end());
    // Lines reach the table right after their tick: the next reading starts a second before now.
    liveEventsFrom_ = std::max(liveEventsFrom_, std::min(loadedSpan_.to, nowMs() - 1000));
    // The start moves forward to a second before now but never past the loaded span's end, and
    // never back.
    scheduleRedraw();
}

void TFormCharts::describeView()
{
    // A screen reader hears what the chart holds and which times it shows.
    QString text = status_->text();
    // The view and event count are added only when data is shown and no reading runs.
    if (!thread_ && !data_.empty())
        text +=
            u"; показано с %1 по %2; событий: %3"_s
                .arg(timeText(view_.from, u"dd.MM.yyyy HH:mm"_s), timeText(view_.to, u"dd.MM.yyyy HH:mm"_s))
                .arg(chartView_->events().size());
    chartView_->setAccessibleDescription(text);
}

// Rebuilds the time axis for view_: old categories are removed, then each tick becomes a category
// ending at its time.
void TFormCharts::updateTimeAxis()
{
    for (const QString &label : timeAxis_->categoriesLabels())
        timeAxis_->remove(label);
    // The first category begins a millisecond before the view, so a tick at the view's start keeps
    // its label.
    timeAxis_->setStartValue(double(view_.from - 1));
    timeAxis_->setRange(double(view_.from), double(view_.to));
    // A tick per 90 pixels of plot width, and at least 2.
    const int maxTicks = std::max(2, int(chart_->plotArea().width() / 90));
    int i = 0;
    for (const TrendTick &t : trendTimeTicks(view_, maxTicks)) {
        // A tick that starts a new day gets its date on a second line.
        QString label = t.date.isEmpty() ? t.label : t.label + u"<br>"_s + t.date;
        // Labels name the categories: an invisible tail keeps a repeated one (the hour shown twice when
        // summer time ends) apart.
        label += u"<!--%1-->"_s.arg(i++);
        // A category's end value is the tick's time, where AxisLabelsPositionOnValue places the
        // label.
        timeAxis_->append(label, double(t.ms));
    }
}

void TFormCharts::updateValueAxis()
{
    TrendValueRange r;
    // A manual scale uses exactly the pair set and six ticks; the fit is only used for the rest of
    // r.
    if (manualScale_) {
        r = trendFitValues(manualScale_->first, manualScale_->second);
        r.min = manualScale_->first;
        r.max = manualScale_->second;
    } else {
        // Fitted to what the view shows, so a zoomed curve fills the height.
        std::optional<double> low, high;
        for (const auto &[key, st] : stats_) {
            // Only temperature and target share this axis; humidity and speed have their own.
            if (key.second != int(TrendMeasure::Temper) && key.second != int(TrendMeasure::Target))
                continue;
            low = std::min(low.value_or(st.min), st.min);
            high = std::max(high.value_or(st.max), st.max);
        }
        // With no temperature shown the axis fits 15 to 25 °C.
        r = trendFitValues(low.value_or(15), high.value_or(25));
    }
    temperAxis_->setRange(r.min, r.max);
    // The fitted tick count is kept within 2..12.
    temperAxis_->setTickCount(manualScale_ ? 6 : std::clamp(r.tickCount(), 2, 12));
    // Whole degrees where every mark is whole; a step of 2.5 or 0.5 needs its tenths.
    const bool whole = !manualScale_ && std::fmod(r.step, 1.0) == 0 && std::fmod(r.min, 1.0) == 0;
    // For example a step of 5 from 10 writes "%d", a step of 2.5 writes "%.1f"; a manual scale
    // always writes tenths.
    temperAxis_->setLabelFormat(whole ? u"%d"_s : u"%.1f"_s);
}

void TFormCharts::updateLegend()
{
    const QLocale ru(QLocale::Russian, QLocale::Russia);
    // One decimal with the Russian comma, dropping ",0": 21.0 reads "21" and 21.5 reads "21,5".
    const auto number = [&ru](double v) {
        QString t = ru.toString(v, 'f', 1);
        if (t.endsWith(u",0"_s))
            t.chop(2);
        return t;
    };
    const bool all = unit_ == 0;
    // The first header cell is left empty for the unit column; then one header per shown measure.
    QString html = u"<table cellspacing='0' cellpadding='1'><tr><td></td>"_s;
    for (int k = 0; k < kTrendMeasures; ++k) {
        if (shown_[k])
            html += u"<td style='color:%1; padding-right:18px'><b>%2</b></td>"_s.arg(
                all ? kText.name() : kMeasureColor[k].name(), kMeasureName[k]);
    }
    html += u"</tr>"_s;
    // One row per shown unit: with all units, a square in the unit's colour before its title.
    for (int n : shownUnits()) {
        html += u"<tr><td style='padding-right:12px'><span style='color:%1'>%2</span>&nbsp;%3</td>"_s.arg(
            all ? kUnitColor[(n - 1) % MaxnAHU].name() : kText.name(), all ? u"■"_s : QString(),
            unitTitle(n).toHtmlEscaped());
        for (int k = 0; k < kTrendMeasures; ++k) {
            if (!shown_[k])
                continue;
            const auto it = stats_.find({n, k});
            // A dash when the view has no figures for that unit and measure.
            html += u"<td style='padding-right:18px'>%1</td>"_s.arg(
                it == stats_.end() ? u"—"_s
                                   : u"мин %1 · макс %2 · ср. %3 · посл. %4"_s.arg(
                                         number(it->second.min), number(it->second.max),
                                         number(it->second.mean), number(it->second.last)));
        }
        html += u"</tr>"_s;
    }
    // The key to the shading and the hatching.
    html += u"</table><span style='color:rgb(255,110,110)'>■</span>&nbsp;авария&nbsp;&nbsp;&nbsp;"
            u"<span style='color:#8395A6'>▨</span>&nbsp;нет данных"_s;
    legend_->setText(html);
    // A screen reader hears the figures too, without the table's markup.
    QStringList spoken;
    // Spoken in the map's order, by unit and then measure.
    for (const auto &[key, st] : stats_)
        spoken << u"%1, %2: минимум %3, максимум %4, среднее %5, последнее %6"_s.arg(
            unitTitle(key.first), kMeasureName[key.second], number(st.min), number(st.max), number(st.mean),
            number(st.last));
    legend_->setAccessibleDescription(spoken.join(u"; "_s));
}

void TFormCharts::updateSilence()
{
    // While every shown unit is silent the stretch from the last sample up to now stays empty, hatched.
    std::optional<qint64> last;
    qint64 gap = 0;
    // Takes the latest last sample of the shown units and that unit's gap length.
    for (int n : shownUnits()) {
        const TrendUnitSeries *u = data_.unit(n);
        if (!u->samples.empty() && (!last || u->samples.back().timeMs > *last)) {
            last = u->samples.back().timeMs;
            gap = u->gapMs;
        }
    }
    // The silence ends at now, or at the limits' right edge when that is earlier.
    const qint64 end = std::min(limits_.to, nowMs());
    // Hatched only when the silence is longer than the gap: last sample at 11:40, a gap of 10
    // minutes and now 12:00 give 20 minutes, so 11:40 to 12:00 is hatched.
    chartView_->setSilence(last && end - *last > gap ? TrendSpan{*last, end} : TrendSpan{});
}

void TFormCharts::updateAxes()
{
    int topSpeed = 0;
    bool humidity = false;
    // Scans the shown units' samples for the highest speed and for any humidity value.
    for (int n : shownUnits()) {
        for (const TrendSample &s : data_.unit(n)->samples) {
            topSpeed = std::max(topSpeed, s.speed);
            humidity = humidity || s.humidity.has_value();
        }
    }
    temperAxis_->setVisible(shown_[int(TrendMeasure::Temper)] || shown_[int(TrendMeasure::Target)]);
    // The humidity axis appears only if some sample has humidity.
    humidityAxis_->setVisible(shown_[int(TrendMeasure::Humidity)] && humidity);
    // Top speed plus one, and at least 4: speed 3 gives 0–4 with 5 ticks, speed 12 gives 0–13 with
    // 6 ticks.
    const int speedTop = std::max(topSpeed + 1, 4);
    speedAxis_->setRange(0, speedTop);
    speedAxis_->setTickCount(speedTop <= 10 ? speedTop + 1 : 6);
    speedAxis_->setVisible(shown_[int(TrendMeasure::Speed)]);

    // The colours of the curves: per value for one unit, per unit (and a line per value) for all.
    const bool all = unit_ == 0;
    // With all units, colour means the unit, so the axis titles and check boxes turn plain.
    temperAxis_->setTitleBrush(all ? kText : kMeasureColor[int(TrendMeasure::Temper)]);
    humidityAxis_->setTitleBrush(all ? kText : kMeasureColor[int(TrendMeasure::Humidity)]);
    speedAxis_->setTitleBrush(all ? kText : kMeasureColor[int(TrendMeasure::Speed)]);
    for (int k = 0; k < kTrendMeasures; ++k) {
        const QString colour = all ? u"white"_s : kMeasureColor[k].name();
        measureBox_[k]->setStyleSheet(u"QCheckBox { color: %1; }"_s.arg(colour));
        // With all units, each box shows the line style of its measure after its name.
        measureBox_[k]->setText(all ? kMeasureName[k] + u"  "_s + kMeasureLine[k] : kMeasureName[k]);
    }
}

void TFormCharts::showStatus()
{
    QString text;
    // Checked in this order: a reading in progress, a damaged file, a read error, no data, raw
    // samples, rollups.
    if (thread_) {
        text = u"Чтение записей…"_s;
    } else if (damaged_) {
        text = u"Файл графиков повреждён: %1 (%2)"_s.arg(
            QDir::toNativeSeparators(program_.trend().filePath()), errorText_);
    } else if (error_) {
        text = u"Не удалось прочитать файл графиков %1: %2"_s.arg(
            QDir::toNativeSeparators(program_.trend().filePath()), errorText_);
    } else if (data_.empty()) {
        text = u"Нет записанных значений за выбранный период."_s;
        // With recording switched off, the text tells where to switch it on.
        if (!program_.s.IsSaveGraph)
            text += u" Запись включается флажком «Записывать графики» в окне «Параметры программы»."_s;
    } else if (data_.resolution() == TrendResolution::Raw) {
        text = u"Значений: %1; последнее: %2"_s.arg(data_.size())
                   .arg(timeText(data_.extent().to, u"dd.MM.yyyy HH:mm"_s));
    } else {
        // The samples the summaries stand for, and how many summaries are drawn.
        qint64 samples = 0;
        // The sum of the samples each rollup stands for.
        for (const TrendUnitSeries &u : data_.units()) {
            for (const TrendRollup &r : u.rollups)
                samples += r.count;
        }
        text = u"Значений: %1 (сводок %2: %3); последнее: %4"_s.arg(samples)
                   .arg(data_.resolution() == TrendResolution::Day ? u"по суткам"_s : u"по часам"_s)
                   .arg(data_.size())
                   .arg(timeText(data_.extent().to, u"dd.MM.yyyy HH:mm"_s));
    }
    status_->setText(text);
    describeView();
    // Zoom, whole, PNG and CSV need data and no reading in progress.
    const bool any = !thread_ && !data_.empty();
    for (QPushButton *b : {zoomIn_, zoomOut_, whole_, png_, csv_})
        b->setEnabled(any);
}

void TFormCharts::showValues()
{
    // With no cursor the line shows how to set one, or nothing when there is no data.
    if (!cursor_) {
        value_->setText(
            data_.empty()
                ? QString()
                : u"Наведите указатель на график (или Shift+← / Shift+→; к событиям — Ctrl+← / Ctrl+→), "
                  u"чтобы увидеть значения."_s);
        value_->setAccessibleDescription(value_->text());
        return;
    }
    QStringList lines{timeText(*cursor_)};
    // Events at the cursor, as the marks under the pointer tell them, for those who use the keys.
    const double plotWidth = std::max(1.0, chart_->plotArea().width());
    // The pointer's 6-pixel reach in milliseconds: a day across 1200 pixels is 72,000 ms a pixel,
    // so 432,000 ms.
    const qint64 reach = qint64(double(view_.width()) / plotWidth * kMarkerReach);
    QStringList happened;
    for (const ChartEvent &e : chartEventsNear(eventsIn(view_), *cursor_, reach))
        happened << (e.unit == 0 ? u"Программа"_s : unitTitle(e.unit)) + u": "_s + e.text;
    if (!happened.isEmpty())
        lines.front() += u"  ("_s + happened.join(u"; "_s) + u')';
    for (int n : shownUnits()) {
        // One line per shown unit from the sample nearest to the cursor.
        const TrendSample *s = data_.nearest(n, *cursor_);
        if (!s) {
            lines.append(u"%1: нет данных"_s.arg(unitTitle(n)));
            continue;
        }
        QString line =
            u"%1: температура %2 °C, уставка %3 °C"_s.arg(unitTitle(n)).arg(s->temper).arg(s->target);
        if (s->humidity)
            line += u", влажность %1 %"_s.arg(*s->humidity);
        line += u", скорость %1, %2"_s.arg(s->speed).arg(s->on ? u"работает"_s : u"остановлена"_s);
        if (s->alarm)
            line += u", авария"_s;
        lines.append(line);
    }
    value_->setText(lines.join(u'\n'));
    // A screen reader reads the values from the label's description, its name being the label's role.
    value_->setAccessibleDescription(value_->text());
}

bool TFormCharts::eventFilter(QObject *watched, QEvent *event)
{
    // Enter in either date field shows the span and is consumed, so it does not also close the
    // dialog.
    if ((watched == fromEdit_ || watched == toEdit_) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            apply_->click();
            return true; // not the dialog's default button
        }
    }
    // Chart keys: plus and equal zoom in, minus and underscore zoom out; a consumed key goes no
    // further.
    if (watched == chartView_ && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool shift = key->modifiers() & Qt::ShiftModifier;
        const bool ctrl = key->modifiers() & Qt::ControlModifier;
        switch (key->key()) {
        case Qt::Key_Plus:
        case Qt::Key_Equal:
            zoom(kZoomStep);
            return true;
        case Qt::Key_Minus:
        case Qt::Key_Underscore:
            zoom(1.0 / kZoomStep);
            return true;
        case Qt::Key_Left:
            // Ctrl steps between events, Shift between samples, and with neither the view pans a
            // quarter of its width.
            ctrl ? stepEvent(-1) : shift ? stepCursor(-1) : pan(-kPanStep);
            return true;
        case Qt::Key_Right:
            ctrl ? stepEvent(1) : shift ? stepCursor(1) : pan(kPanStep);
            return true;
        // Page keys pan by the view's full width.
        case Qt::Key_PageUp:
            pan(-1.0);
            return true;
        case Qt::Key_PageDown:
            pan(1.0);
            return true;
        case Qt::Key_Home:
            showWhole();
            return true;
        // End moves the view to the limits' right edge with its width kept, where it follows new
        // samples.
        case Qt::Key_End:
            setView(panSpan({limits_.to - view_.width(), limits_.to}, limits_, 0.0));
            return true;
        default:
            break;
        }
    }
    // Keys not handled here and other objects' events go on as usual.
    return QDialog::eventFilter(watched, event);
}

void TFormCharts::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // The curves keep about one point per pixel of the new width.
    scheduleRedraw();
}

// Counts the points of the visible line series of a unit and measure; a step curve counts its
// doubled points.
int TFormCharts::drawnPoints(int n, TrendMeasure m) const
{
    int count = 0;
    const auto it = series_.find({n, int(m)});
    if (it == series_.end())
        return 0;
    for (const QLineSeries *s : it->second) {
        if (s->isVisible())
            count += int(s->count());
    }
    return count;
}

// Counts the visible line series, one per drawn segment.
int TFormCharts::drawnSegments(int n, TrendMeasure m) const
{
    int count = 0;
    const auto it = series_.find({n, int(m)});
    if (it == series_.end())
        return 0;
    for (const QLineSeries *s : it->second)
        count += s->isVisible() ? 1 : 0;
    return count;
}

// The number of lone points shown as markers.
int TFormCharts::drawnMarkers(int n, TrendMeasure m) const
{
    const auto it = markers_.find({n, int(m)});
    return it != markers_.end() && it->second && it->second->isVisible() ? int(it->second->count()) : 0;
}

bool TFormCharts::drawnAsSteps(int n, TrendMeasure m) const
{
    // A step curve has two points at the time of each change: the old value and the new.
    const auto it = series_.find({n, int(m)});
    if (it == series_.end())
        return false;
    // Only visible series are checked, as hidden ones may keep no points.
    for (const QLineSeries *s : it->second) {
        if (!s->isVisible())
            continue;
        const QList<QPointF> points = s->points();
        for (qsizetype i = 1; i < points.size(); ++i) {
            if (points[i].x() == points[i - 1].x() && points[i].y() != points[i - 1].y())
                return true;
        }
    }
    return false;
}

// Renders the title, the chart and the legend into one image, in that order from the top.
QImage TFormCharts::exportImage() const
{
    // The picture tells what it shows: units and span above the chart, the legend's figures below.
    const QPixmap chart = chartView_->grab();
    const QPixmap legend = legend_->grab();
    // The image is made at the chart's device pixel ratio and drawn in logical pixels, so the
    // grabbed pixmaps keep their sharpness.
    const qreal ratio = chart.devicePixelRatio();
    const int titleHeight = 40;
    // 40 pixels of title, the chart, 6 pixels, the legend and 6 more below it.
    const QSize size(chartView_->width(), titleHeight + chartView_->height() + legend_->height() + 12);
    QImage out(size * ratio, QImage::Format_RGB32);
    out.setDevicePixelRatio(ratio);
    out.fill(QColor(0x2A3641));
    QStringList units;
    for (int n : shownUnits())
        units << unitTitle(n);
    // The title names the shown units, or says there is no data, and the view's span to the
    // minute.
    const QString title = u"Графики: %1 — с %2 по %3"_s.arg(
        units.isEmpty() ? u"нет данных"_s : units.join(u", "_s), timeText(view_.from, u"dd.MM.yyyy HH:mm"_s),
        timeText(view_.to, u"dd.MM.yyyy HH:mm"_s));
    QPainter p(&out);
    QFont font(u"Arial"_s);
    font.setPixelSize(16);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(12, 0, size.width() - 24, titleHeight), Qt::AlignVCenter | Qt::AlignLeft, title);
    p.drawPixmap(0, titleHeight, chart);
    p.drawPixmap(0, titleHeight + chartView_->height() + 6, legend);
    return out;
}

bool TFormCharts::savePng(const QString &path, QString *error)
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, so any failure
    // leaves an existing file as it was.
    QSaveFile f(path);
    const QImage picture = exportImage();
    if (!f.open(QIODevice::WriteOnly) || !picture.save(&f, "PNG") || !f.commit()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return true;
}

// Writes the view's values as CSV: raw samples straight from data_, and otherwise after a reading
// done for the export.
bool TFormCharts::saveCsv(const QString &path, QString *error)
{
    std::map<int, QString> names;
    for (int n : shownUnits()) {
        // A unit named "-" gets no name column value; the others keep theirs.
        const QString name =
            n >= 1 && n <= MaxnAHU ? program_.u.NameAHU[std::size_t(n)].trimmed() : QString();
        if (name != u"-"_s)
            names[n] = name;
    }
    // Raw samples in memory are written as they are, for the view and the shown units.
    if (data_.resolution() == TrendResolution::Raw)
        return writeFileAtomically(path, data_.csv(view_, shownUnits(), names), error);

    // Summaries are shown, and their rounded means are no samples: the samples of the view are read
    // from the file in a worker, and where the file no longer keeps them, its hourly summaries are
    // written with their own columns. The window waits without freezing.
    struct Export
    {
        QString path;
        int unit = 0;
        TrendSpan span;
        qint64 intervalMs = 0;
        QList<int> units;
        std::map<int, QString> names;
        QByteArray csv;
        bool summaries = false;
        QString error;
    };
    auto job = std::make_shared<Export>();
    job->path = program_.trend().filePath();
    job->unit = unit_;
    job->span = view_;
    job->intervalMs = qint64(TrendRecorder::intervalMinutes(program_.s.IntervalRecGraph)) * 60 * 1000;
    job->units = shownUnits();
    job->names = std::move(names);
    // The worker reads the view's raw samples and hourly rollups and builds the CSV text; nothing
    // else it touches is shared.
    QThread *worker = QThread::create([job] {
        TrendStore store(job->path);
        // Opening must not make a file that is gone (set aside as damaged meanwhile).
        if (!QFileInfo::exists(job->path) || !store.open(TrendStore::Check::None)) {
            // A missing file or a failed open gives the store's error text, if any.
            job->error = store.lastError();
            return;
        }
        const int unit = job->unit == 0 ? TrendStore::kAllUnits : job->unit;
        std::vector<TrendSample> rows = store.samples(unit, job->span.from, job->span.to);
        const std::vector<TrendRollup> hours =
            store.rollups(TrendResolution::Hour, unit, job->span.from, job->span.to);
        if (!store.lastError().isEmpty()) {
            job->error = store.lastError();
            return;
        }
        // The earliest sample of each unit (rows come by unit, then by time); an hour that ends
        // before it was summarised and its samples since removed.
        std::map<int, qint64> firstRaw;
        // try_emplace keeps the first time met per unit, the earliest as rows come by unit and
        // time.
        for (const TrendSample &s : rows)
            firstRaw.try_emplace(s.unit, s.timeMs);
        // Summaries are written if any hour belongs to a unit with no raw rows, or ends at or
        // before that unit's first raw sample: an hour ending at 09:00 for a unit whose samples
        // start at 10:00.
        job->summaries = std::any_of(hours.begin(), hours.end(), [&firstRaw](const TrendRollup &r) {
            const auto it = firstRaw.find(r.unit);
            return it == firstRaw.end() || r.endMs <= it->second;
        });
        if (job->summaries) {
            job->csv = trendRollupCsv(hours, TrendResolution::Hour, job->units, job->names);
        } else {
            TrendChartData raw;
            raw.set(rows, job->intervalMs);
            // The rows are freed once copied into raw, before the CSV is built.
            rows = {};
            job->csv = raw.csv(job->span, job->units, job->names);
        }
    });
    // A local event loop keeps the window painted while the worker runs; finished is connected
    // before the start, so it cannot be missed.
    QEventLoop wait;
    connect(worker, &QThread::finished, &wait, &QEventLoop::quit);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Disabled, so no control can start anything while the loop runs.
    setEnabled(false);
    status_->setText(u"Чтение значений для CSV…"_s);
    worker->start(QThread::LowPriority);
    wait.exec();
    // Waits for the thread to return before deleting it.
    worker->wait();
    delete worker;
    setEnabled(true);
    QApplication::restoreOverrideCursor();
    showStatus();
    if (!job->error.isEmpty()) {
        if (error)
            *error = u"Не удалось прочитать файл графиков: %1"_s.arg(job->error);
        return false;
    }
    if (!writeFileAtomically(path, job->csv, error))
        return false;
    // The status tells that the CSV holds hourly summaries and why.
    if (job->summaries)
        status_->setText(status_->text() +
                         u"; в CSV — сводки по часам (мин, среднее, макс): отдельные значения за этот "
                         u"период файл уже не хранит"_s);
    return true;
}

namespace {

QString exportName(int unit, const QString &suffix)
{
    // For example unit 2 saved as PNG gives "графики_2_", the local date and time to the minute,
    // and ".png"; unit 0 puts "все" in place of the number.
    return u"графики_%1_%2.%3"_s.arg(unit == 0 ? u"все"_s : QString::number(unit),
                                     QDateTime::currentDateTime().toString(u"yyyy-MM-dd_HHmm"_s), suffix);
}

} // namespace

void TFormCharts::exportPng()
{
    // The callback writes the chosen path; exported is sent only when saveThroughDialog returns a
    // path.
    if (const auto path = saveThroughDialog(
            this, u"Сохранить график"_s, {u"Рисунки PNG (*.png)"_s}, u"png"_s, exportName(unit_, u"png"_s),
            [this](const QString &p, QString *error) { return savePng(p, error); }))
        Q_EMIT exported(*path);
}

void TFormCharts::exportCsv()
{
    // The same as exportPng, with saveCsv writing the file.
    if (const auto path = saveThroughDialog(
            this, u"Сохранить значения"_s, {u"Файлы CSV (*.csv)"_s}, u"csv"_s, exportName(unit_, u"csv"_s),
            [this](const QString &p, QString *error) { return saveCsv(p, error); }))
        Q_EMIT exported(*path);
}

} // namespace kvu
