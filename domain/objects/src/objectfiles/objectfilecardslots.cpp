/*
 * Connects form names with the installers that equip their cards. Registration stores plain
 * functions taking a form and a row command, and two templates adapt the installers that know only
 * the form. The person card goes through a lambda instead, because its installer uses the command
 * and depends on a test of the form.
 */
#include "qel/objects/objectfilecardslots.h"

#include "qel/core/qeldbc.h"
#include "qel/core/qelprepareform.h"
#include "qel/objects/appearancephotocard.h"
#include "qel/objects/documentcard.h"
#include "qel/objects/liberdocumentcard.h"
#include "qel/objects/objectaccountscard.h"
#include "qel/objects/objectfilecards.h"
#include "qel/objects/personcard.h"
#include "qel/objects/sectionvnphoto.h"
#include "ui/card.h"

namespace qel {

namespace {

// A control only the stored person frame holds.
constexpr const char* kPersonCardMark = "DBEditFrame_BirthPlace";

// The installer is a template argument, so each instance is an ordinary function without captured
// state and its address can be registered.
template <void (*Install)(ui::tCommonViewEditForm&)>
void InstallIgnoringCommand(ui::tCommonViewEditForm& form, ui::TRowCommand) {
  Install(form);
}

// The appearance photo section is added after the card's own handlers.
template <void (*Install)(ui::tCommonViewEditForm&)>
void InstallWithAppearancePhotos(ui::tCommonViewEditForm& form, ui::TRowCommand) {
  Install(form);
  InstallHandler_Section_VN_PHOTO(form);
}

}  // namespace

void RegisterObjectFileCards() {
  SetFormHandlersInstaller("OBJECT_PERSON", [](ui::tCommonViewEditForm& form, ui::TRowCommand command) {
    // A card built around a frame of another make (a stand-in without the person's
    // controls) keeps the generic handlers only.
    if (form.FindComponent(kPersonCardMark)) InstallFormHandlers_Person(form, command);
  });
  SetFormHandlersInstaller("OBJECT_DOCUMENT", &InstallIgnoringCommand<&InstallFormHandlers_Document>);
  SetFormHandlersInstaller(snLC_P_OSV, &InstallIgnoringCommand<&InstallFormHandlers_LiberDocument>);
  SetFormHandlersInstaller(snOB_FILE, &InstallIgnoringCommand<&InstallFormHandlers_Ob_File>);
  // The photo section goes to OB_PHOTO and OB_P_VN, the same two tables that the VN_PHOTO
  // installer searches for its context card. A change to one list probably concerns the other.
  SetFormHandlersInstaller(snOB_PHOTO, &InstallWithAppearancePhotos<&InstallFormHandlers_ObPhoto>);
  SetFormHandlersInstaller(snOB_P_VN, &InstallWithAppearancePhotos<&InstallFormHandlers_OB_P_VN>);
  SetFormHandlersInstaller(snOB_ACNTS, &InstallIgnoringCommand<&InstallFormHandlers_OB_ACNTS>);
  SetFormHandlersInstaller(snOB_P_DTF, &InstallIgnoringCommand<&InstallFormHandlers_OB_P_DTF>);
  SetFormHandlersInstaller(snOB_P_NCK, &InstallIgnoringCommand<&InstallFormHandlers_OB_P_NCK>);
  SetFormHandlersInstaller(snVN_PHOTO, &InstallIgnoringCommand<&InstallFormHandlers_VN_PHOTO>);
  SetFormHandlersInstaller(snOB_P_SCH, &InstallIgnoringCommand<&InstallFormHandlers_OB_P_SCH>);
  SetFormHandlersInstaller(snOB_OWNER, &InstallIgnoringCommand<&InstallFormHandlers_OB_OWNER>);
}

}  // namespace qel
