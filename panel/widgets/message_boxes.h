// The panel's message boxes, captioned "Corvantis". Behind an interface so that tests answer a
// modal question through a hook instead of waiting for a click.
#pragma once

#include <memory>

#include <QString>

class QWidget;

namespace panel {

inline constexpr char kMessageCaption[] = "Corvantis";

class MessageBoxes {
  public:
    virtual ~MessageBoxes() = default;
    // A message with the OK button alone and the exclamation icon.
    virtual void showMessage(QWidget* parent, const QString& text) = 0;
    // A question with Yes and No and the question icon; true for Yes.
    virtual bool askYesNo(QWidget* parent, const QString& text) = 0;
};

// Real, modal message boxes.
std::unique_ptr<MessageBoxes> qtMessageBoxes();

}  // namespace panel
