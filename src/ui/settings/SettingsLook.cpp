/*
 * Gives the settings windows one look: a base style sheet, a helper that names, titles, fonts and
 * styles a dialog, and a factory for push buttons. A window builds its sheet, often this base
 * sheet with its own rules appended, and passes it to setUpSettingsWindow. Buttons from
 * settingsButton are neither the dialog's default button nor become it when focused.
 */
#include "ui/settings/SettingsLook.h"

#include <QDialog>
#include <QPushButton>

using namespace Qt::Literals::StringLiterals;

namespace kvu {

QString settingsStyleSheet()
{
    // Focused fields trade a pixel of padding (3px 6px to 2px 5px) for the extra pixel of border
    // (1px to 2px), so gaining focus does not change their size.
    return uR"(
QDialog { background: #34434F; }
QFrame#tile { background: #5E7284; border-radius: 10px; }
QLabel { color: white; background: transparent; font-family: Arial; }
QLineEdit, QComboBox, QDateEdit {
    font-family: Arial; background: #2A3641; color: #8BC0DA; border: 1px solid #8395A6; border-radius: 5px;
    padding: 3px 6px; selection-background-color: #8BC0DA; selection-color: #1E2830;
}
QLineEdit:focus, QComboBox:focus, QDateEdit:focus { border: 2px solid white; padding: 2px 5px; }
QComboBox::drop-down, QDateEdit::drop-down { border: none; width: 24px; }
QComboBox::down-arrow, QDateEdit::down-arrow { image: url(:/art/opt/combo_arrow.svg); width: 14px; height: 14px; }
QComboBox QAbstractItemView {
    background: #2A3641; color: #8BC0DA; selection-background-color: #8BC0DA; selection-color: #1E2830;
}
QPushButton {
    background: #8BC0DA; color: #1E2830; border: 2px solid #8BC0DA; border-radius: 7px;
    padding: 6px 14px; font-weight: bold; font-family: Arial;
}
QPushButton:hover { background: #A3D0E6; border-color: #A3D0E6; }
QPushButton:pressed { background: #6FA5BF; border-color: #6FA5BF; }
QPushButton:focus { border-color: white; }
QPushButton:disabled { background: #8395A6; border-color: #8395A6; color: #46576A; }
)"_s;
}

// The accessible name is the title, so a screen reader announces the window as its title reads.
void setUpSettingsWindow(QDialog *window, const QString &objectName, const QString &title,
                         const QString &style)
{
    window->setObjectName(objectName);
    window->setWindowTitle(title);
    window->setAccessibleName(title);
    // The font is set in pixels and on the window, so child widgets that set no font of their own
    // use it.
    QFont f(u"Arial"_s);
    f.setPixelSize(14);
    window->setFont(f);
    window->setStyleSheet(style);
}

// The parent owns the button through Qt's object tree; the caller keeps only the pointer.
QPushButton *settingsButton(QWidget *parent, const char *objectName, const QString &text,
                            const QString &accessible)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(objectName));
    b->setAccessibleName(accessible);
    // Both flags stay off, so Enter in a field of the dialog does not press this button.
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

} // namespace kvu
