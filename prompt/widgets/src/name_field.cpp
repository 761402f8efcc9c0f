#include "prompt/name_field.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>

namespace corvantis::prompt {

NameField::NameField(QWidget* parent) : QLineEdit(parent) {
    setReadOnly(true);
    setFrame(false);
    setFocusPolicy(Qt::ClickFocus);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    // Drawn on the dialog's own background, like the text around it.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    setPalette(palette);
    setTextMargins(0, 0, 0, 0);
}

void NameField::setName(const QString& name) {
    name_ = name;
    // A tool tip that looks like markup is shown as rich text: the name goes in escaped, its
    // spaces kept, so that a name such as "<img src=...>" is shown as the text it is.
    setToolTip(
        QStringLiteral("<p style=\"white-space:pre-wrap\">%1</p>").arg(name.toHtmlEscaped()));
    if (hasFocus())
        setText(name_);
    else
        showShortened();
}

void NameField::showShortened() {
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QRect room = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    // A little less than the room: the line edit keeps a margin for its cursor.
    const int width = std::max(0, room.width() - 4);
    setText(fontMetrics().elidedText(name_, Qt::ElideMiddle, width));
    setCursorPosition(0);
}

void NameField::focusInEvent(QFocusEvent* event) {
    setText(name_);
    setCursorPosition(0);
    QLineEdit::focusInEvent(event);
}

void NameField::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // A context menu (Copy) takes the focus for a moment; the selection stays until it closes.
    if (event->reason() != Qt::PopupFocusReason)
        showShortened();
}

void NameField::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    if (!hasFocus())
        showShortened();
}

}  // namespace corvantis::prompt
