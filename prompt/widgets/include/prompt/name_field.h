// One name in the warning dialog (the program, the file): one line that never grows past its
// place. Until it is clicked it shows the name shortened in the middle, so that both ends stay in
// sight; clicked, it holds the whole name to select and copy, and its tool tip always shows the
// whole name (as plain text, whatever it looks like). Read-only, and it takes the keyboard only
// when clicked.
#pragma once

#include <QLineEdit>
#include <QString>

namespace corvantis::prompt {

class NameField : public QLineEdit {
    Q_OBJECT

  public:
    explicit NameField(QWidget* parent = nullptr);

    void setName(const QString& name);
    const QString& name() const { return name_; }

  protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void showShortened();

    QString name_;
};

}  // namespace corvantis::prompt
