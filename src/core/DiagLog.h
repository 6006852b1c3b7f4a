#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <deque>

namespace kvu {

// The diagnostic log of the service window: protocol lines and four status labels. The core writes
// here; the diagnostic window only shows it. The log keeps the newest lines only, bounded both in lines
// and in characters, and cuts a long line (a flooding panel's read of up to 64 KiB) with a marker, so
// neither weeks in diagnostic mode nor a panel sending without pause can run the workstation out of memory.
class DiagLog : public QObject
{
    Q_OBJECT
public:
    static constexpr std::size_t kMaxLines = 100000;
    static constexpr std::size_t kMaxChars = 4 * 1024 * 1024; // 8 MiB of text
    static constexpr qsizetype kMaxLineChars = 2048;

    explicit DiagLog(std::size_t maxLines = kMaxLines, std::size_t maxChars = kMaxChars,
                     QObject *parent = nullptr);

    // A line longer than kMaxLineChars keeps its start and gets a marker with its full length.
    static QString cutLine(const QString &line);

    void add(const QString &line);
    void setLabel(int index, const QString &text); // index 1..4
    QString label(int index) const;
    const std::deque<QString> &lines() const { return lines_; }
    QString lastLine() const { return lines_.empty() ? QString() : lines_.back(); }
    std::size_t maxLines() const { return maxLines_; }
    std::size_t maxChars() const { return maxChars_; }
    std::size_t chars() const { return chars_; }
    void clear()
    {
        lines_.clear();
        chars_ = 0;
    }
    // Writes the lines, oldest first, one a line in UTF-8, replacing the file only once all of it is
    // written. Throws kvu::Error with a text for the operator.
    void saveTo(const QString &path) const;

Q_SIGNALS:
    void lineAdded(const QString &line); // the line as kept, cut when it was long
    void labelChanged(int index, const QString &text);

private:
    std::size_t maxLines_;
    std::size_t maxChars_;
    std::size_t chars_ = 0;
    std::deque<QString> lines_;
    std::array<QString, 5> labels_;
};

} // namespace kvu
