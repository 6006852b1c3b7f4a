/*
 * Keeps the diagnostic lines in a deque with running character total, trims oldest lines after
 * each add, holds four labels and writes lines out through QSaveFile.
 */
#include "core/DiagLog.h"

#include "core/Error.h"

#include <QDir>
#include <QSaveFile>
#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace kvu {

// At least one line is kept, and the character bound never falls below twice kMaxLineChars, room
// for one cut line with its marker.
DiagLog::DiagLog(std::size_t maxLines, std::size_t maxChars, QObject *parent)
    : QObject(parent), maxLines_(std::max<std::size_t>(1, maxLines)),
      maxChars_(std::max<std::size_t>(std::size_t(kMaxLineChars) * 2, maxChars))
{}

QString DiagLog::cutLine(const QString &line)
{
    if (line.size() <= kMaxLineChars)
        return line;
    return line.first(kMaxLineChars) + u" …[обрезано, всего символов: %1]"_s.arg(line.size());
}

void DiagLog::add(const QString &line)
{
    const QString kept = cutLine(line);
    lines_.push_back(kept);
    chars_ += std::size_t(kept.size());
    // Oldest lines go first until both bounds hold; the newest line is always kept even when it
    // alone passes the character bound.
    while (lines_.size() > maxLines_ || (chars_ > maxChars_ && lines_.size() > 1)) {
        chars_ -= std::size_t(lines_.front().size());
        lines_.pop_front();
    }
    Q_EMIT lineAdded(kept);
}

void DiagLog::setLabel(int index, const QString &text)
{
    if (index < 1 || index > 4)
        return;
    labels_[std::size_t(index)] = text;
    Q_EMIT labelChanged(index, text);
}

QString DiagLog::label(int index) const
{
    return index >= 1 && index <= 4 ? labels_[std::size_t(index)] : QString();
}

void DiagLog::saveTo(const QString &path) const
{
    QSaveFile f(path);
    bool written = f.open(QIODevice::WriteOnly);
    // Writing stops at the first short write; without commit QSaveFile drops its temporary file
    // and the old file stays.
    for (auto it = lines_.begin(); written && it != lines_.end(); ++it) {
        const QByteArray bytes = it->toUtf8() + '\n';
        written = f.write(bytes) == bytes.size();
    }
    if (!written || !f.commit())
        throw Error(
            u"Не удалось записать файл %1: %2"_s.arg(QDir::toNativeSeparators(path), f.errorString()));
}

} // namespace kvu
