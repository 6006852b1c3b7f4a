#pragma once

#include "history/HistoryReader.h"
#include "trend/EventLog.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QHash>
#include <atomic>
#include <memory>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QThread;
class QTimer;

namespace kvu {

class Program;
class EventLog;

// The rows of a query on the event table, each fetched from the table when it is first shown and
// kept in a small cache: months of events cost their ids, not their texts. Columns: the twelve
// fields of a history line, the unit's name, and the repeats of a folded run. Clicking a heading asks
// for a new query in that order (sortRequested).
class HistTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    static constexpr int kNameColumn = EventQuery::kNameColumn;
    static constexpr int kCountColumn = EventQuery::kCountColumn;
    static constexpr int kColumns = kHistFields + 2;
    // Records kept from the table at most; beyond it the cache starts over.
    static constexpr int kCacheLimit = 4000;

    HistTableModel(EventLog &log, QObject *parent);

    // New rows: new lines on top of the same ones are inserted, anything else resets the table.
    void setRows(QList<EventListRow> rows);
    const QList<EventListRow> &rows() const { return rows_; }
    void setUnitNames(QStringList names);
    const QStringList &unitNames() const { return names_; }
    // The record shown in row, fetched when needed; nullptr when the table no longer has it.
    const HistRecord *record(int row) const;
    int cached() const { return int(cache_.size()); }
    // Lets go of the cached records (they are fetched again when shown).
    void dropCache();

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order) override;

Q_SIGNALS:
    void sortRequested(int column, Qt::SortOrder order);

private:
    void fetchAround(int row) const;

    EventLog &log_;
    QList<EventListRow> rows_;
    QStringList names_;
    mutable QHash<qint64, HistRecord> cache_;
};

// "Журнал событий": the event table of the trend database, newest first, with filters, search,
// sorting by any column, folding of repeats and export as CSV. Queries run in a worker thread with a
// connection of their own; lines written while the window is open appear by themselves. A row opens
// the chart of its unit at its moment. Not modal; Escape and "Закрыть" hide it.
class TFormHistory : public QDialog
{
    Q_OBJECT
public:
    TFormHistory(Program &program, QWidget *parent);
    ~TFormHistory() override;

    // Shows the window (in front) and queries afresh.
    void showHistory();
    // Queries again; a query still under way is followed by one more.
    void reload();
    bool loading() const { return thread_ != nullptr; }

    // Applies the filter controls to the table (by a new query).
    void applyFilter();
    // Asks for a file name with the file dialog and writes what the table shows there.
    void exportCsv();
    // Asks for the chart of the current row's unit at its moment.
    void openChart();

    HistTableModel *model() const { return model_; }
    QTableView *table() const { return table_; }
    QComboBox *unitBox() const { return unit_; }
    QComboBox *kindBox() const { return kind_; }
    QDateEdit *fromEdit() const { return from_; }
    QDateEdit *toEdit() const { return to_; }
    QLineEdit *searchEdit() const { return search_; }
    QCheckBox *foldBox() const { return fold_; }
    QPushButton *exportButton() const { return export_; }
    QPushButton *chartButton() const { return chart_; }
    QLabel *countLabel() const { return count_; }

    // How long the last query took in the worker, in milliseconds.
    qint64 lastLoadMs() const { return loadMs_; }

Q_SIGNALS:
    void loaded();
    void exported(const QString &path);
    // The chart of unit (0: every unit) around the moment ms (UTC milliseconds since the epoch).
    void chartRequested(int unit, qint64 ms);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();
    void nameUnits();
    void finishLoad();
    void resetFilters();
    void showCount();
    void setCountText(const QString &text);
    void showMenu(const QPoint &pos);
    void updateChartButton();
    // The message column takes the room the others leave, but never less than its own width.
    void fitMessageColumn();
    EventQuery query() const;

    Program &program_;
    HistTableModel *model_ = nullptr;
    QTableView *table_ = nullptr;
    QComboBox *unit_ = nullptr;
    QComboBox *kind_ = nullptr;
    QDateEdit *from_ = nullptr;
    QDateEdit *to_ = nullptr;
    QLineEdit *search_ = nullptr;
    QCheckBox *fold_ = nullptr;
    QPushButton *reset_ = nullptr;
    QPushButton *reload_ = nullptr;
    QPushButton *chart_ = nullptr;
    QPushButton *export_ = nullptr;
    QPushButton *close_ = nullptr;
    QLabel *count_ = nullptr;
    QTimer *liveTimer_ = nullptr;

    QThread *thread_ = nullptr;
    std::shared_ptr<EventQueryResult> pending_;
    bool reloadAgain_ = false;
    int sortColumn_ = 1;
    Qt::SortOrder sortOrder_ = Qt::DescendingOrder;
    // Each date follows what the table holds until the operator sets it.
    bool fromTouched_ = false;
    bool toTouched_ = false;
    bool settingDates_ = false;
    qint64 loadMs_ = 0;
    qint64 total_ = 0;
    QString error_;
};

} // namespace kvu
