// The editor's second step: the programs that may still access the item, added
// through a file dialog or with one click for the desktop's file manager and
// for the program associated with the item's file type.
#pragma once

#include <vector>

#include <QWizardPage>

#include "panel/associated_program.h"
#include "panel/permit_rows.h"
#include "panel_context.h"

class QCheckBox;
class QTreeWidget;

namespace panel {

class CPageItemName;

inline constexpr char kExplorerDescription[] = "Windows explorer";
// The file-manager box where the desktop has none.
inline constexpr char kNoFileManagerToAllow[] =
    "There is no file manager on this desktop: no program was added.";
inline constexpr char kAssociatedDescription[] = "Assciated Program";

class CPageitemPermit : public QWizardPage {
    Q_OBJECT
  public:
    // `namePageRef`: the first step of the same wizard, whose name the associated
    // program follows.
    CPageitemPermit(PanelContext& context, CPageItemName& namePageRef, QWidget* parent = nullptr);

    // The programs as last collected from the list, in its order: what Finish
    // stores.
    const std::vector<PermitRow>& programs() const { return m_programs; }

    // Add (1001): a program file chosen in a file dialog.
    void OnAdd();
    // Delete (1013): the selected row.
    void OnDelete();
    // The check boxes 1016 and 1017, as clicked by the user.
    void OnAllowExplorer(bool checked);
    void OnAllowAssociated(bool checked);

    void initializePage() override;
    // At least the size of the step's template (in dialog units), and more where this
    // desktop's font needs more room for the texts. The wizard sizes itself by these.
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

  private:
    // Shows the rows in the list and takes them as the programs.
    void CollectPermittedPrograms();

    PanelContext& m_context;
    QSize m_templateSize;
    CPageItemName& m_namePageRef;
    PermitRows m_rows;
    std::vector<PermitRow> m_programs;
    AssociatedProgram m_fileManager;  // looked up when the step is set up
    QTreeWidget* m_list;              // 1011
    QCheckBox* m_allowExplorer;       // 1016
    QCheckBox* m_allowAssociated;     // 1017
};

}  // namespace panel
