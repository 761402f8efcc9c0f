// The editor's first step: the item's name, a folder or file pattern, typed or
// browsed to.
#pragma once

#include <QWizardPage>

#include "panel_context.h"

class QLineEdit;

namespace panel {

class CPageItemName : public QWizardPage {
    Q_OBJECT
  public:
    explicit CPageItemName(PanelContext& context, QWidget* parent = nullptr);

    // The name as entered (edit box 1009).
    QString nameValue() const;
    // Browse (1010): a chosen folder becomes the pattern of everything in it
    // ("/web/*").
    void OnBrowse();

    void initializePage() override;
    // At least the size of the step's template (in dialog units), and more where this
    // desktop's font needs more room for the texts. The wizard sizes itself by these.
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

  private:
    PanelContext& m_context;
    QSize m_templateSize;
    QLineEdit* m_name;
};

}  // namespace panel
