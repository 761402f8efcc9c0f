#include "item_editor.h"

#include <QShowEvent>
#include <QWizard>

#include "page_item_name.h"
#include "page_item_permit.h"
#include "page_protected_files.h"
#include "panel/item_editor.h"

namespace panel {

namespace {

// The wizard measures only the step it shows, and only once it is shown: it takes the size its
// first step needs then, and grows when a later step needs more room.
class ItemWizard : public QWizard {
  public:
    using QWizard::QWizard;

  protected:
    void showEvent(QShowEvent* event) override {
        QWizard::showEvent(event);
        if (!event->spontaneous())
            resize(size().expandedTo(sizeHint()));
    }
};

}  // namespace

void EditProtectedItem(CPageProtectedFiles& page, PanelContext& context) {
    ItemWizard sheet(&page);
    sheet.setWindowTitle(QString::fromLatin1(kEditorCaption));
    sheet.setWizardStyle(QWizard::ClassicStyle);
    // Each step is set up when it is first shown and keeps its state when the
    // user goes back.
    sheet.setOption(QWizard::IndependentPages);
    auto* namePage = new CPageItemName(context);
    auto* permitPage = new CPageitemPermit(context, *namePage);
    sheet.addPage(namePage);
    sheet.addPage(permitPage);
    if (context.services.runDialog(sheet) != QDialog::Accepted)
        return;

    const FinishResult result =
        StoreEditedItem(context.items, namePage->nameValue().toStdString(), permitPage->programs());
    if (const char* message = FinishMessage(result)) {
        context.showMessage(&page, QString::fromLatin1(message));
        return;
    }
    page.RefillItemList();
    if (context.state.firstRunAccepted)
        page.OnOK();
}

}  // namespace panel
