/*
 * Implements the message-box interface with Qt's static QMessageBox calls under the shared
 * caption; qtMessageBoxes returns a new instance that the caller owns.
 */
#include "message_boxes.h"

#include <QMessageBox>

namespace panel {

namespace {

class QtMessageBoxes : public MessageBoxes {
  public:
    void showMessage(QWidget* parent, const QString& text) override {
        QMessageBox::warning(parent, kMessageCaption, text, QMessageBox::Ok);
    }
    bool askYesNo(QWidget* parent, const QString& text) override {
        // Any answer other than Yes gives false.
        return QMessageBox::question(parent, kMessageCaption, text,
                                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    }
};

}  // namespace

std::unique_ptr<MessageBoxes> qtMessageBoxes() {
    return std::make_unique<QtMessageBoxes>();
}

}  // namespace panel
