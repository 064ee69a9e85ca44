// The offender of an administrative-offence protocol (SU_ADM) on its card: a person
// (O_LICO) or an organisation (O_ORGANZ) in "КодОбъекта", its offender category
// "Категория" (S_NARADM "КатгОбъект" gives the accounting object and thereby the table),
// its description "Нарушитель", its address "АдрНаруш" and the person's identity
// document "УдостЛичн". Changing the offender of a protocol drawn up from bringing-in
// records (DOST_ADM) asks first and drops those links.
//
//   qel::InstallAdmProtocolDisturberHandlers(true);   // fills the protocol card's slots
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/saferef.h"
#include "core/variant.h"
#include "sqlmodel/fluent.h"
#include "qel/admpractice/disturberinfo.h"
#include "ui/card.h"
#include "ui/fieldnotifier.h"

namespace core {
struct TComEvent;
}
namespace ui {
class TDBObjectChoice;
class TDravoConnection;
class TField;
}  // namespace ui

namespace qel {

// Attribute of a database link: the cache of offender category -> table.
inline constexpr const char* kDisturberTableCacheAttr = "AA35H2OJY";
// GR_DOC "КодГрупДок" of the documents that prove a person's identity.
inline constexpr int kIdentityDocumentGroup = 247;
// GR_RELAT "ГрСвязей" of the address relations of a person and of an organisation.
inline constexpr int kPersonAddressRelationGroup = 87;
inline constexpr int kOrganisationAddressRelationGroup = 88;

extern const char* const SDisturberBringingInQuestion;
extern const char* const SIdentityDocumentRefused;

// The offender table of a category: "" for an empty category (0) or one without an
// S_NARADM row. Answered from a cache on the connection's database link after the first
// lookup.
std::string GetDisturberTableByCategory(ui::TDravoConnection& connection, const core::Variant& category);

// Whether the card of the dataset was opened from a section of a person's or an
// organisation's card; the category of that accounting object when it was.
bool TryGetSectionObjectCategory(ui::TDataSet& dataSet, int& category);
// Offers on the card's "DBEditFrame_DisturberCategory" only the offender categories of that
// object (request "8YQTAD85N") when the card was opened from such a section.
void RestrictDisturberCategory(ui::tCommonViewEditForm& card);

// The offender frames and the bringing-in check of the protocol card.
class TFHDisturberAndCategory : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHDisturberAndCategory(ui::tCommonViewEditForm& form);
  const char* ClassName() const override { return "TFHDisturberAndCategory"; }

 private:
  void OnCategoryChange(ui::TField& field, const core::Variant& oldValue, ui::TFieldValueChangeKind kind);
  void OnOffenderChange(ui::TField& field, const core::Variant& oldValue, ui::TFieldValueChangeKind kind);
  // Whether the offender may change: asks (once) when bringing-in records are linked and
  // deletes the links on Yes.
  bool BringingInCheck();
  // The frame of the table's kind shown, the identity document enabled for a person only.
  void ShowOffenderKind(const std::string& table);
  void PutBack(ui::TField& field, const core::Variant& value);
  // A dataset of the bringing-in section: starting a new link row saves the protocol first.
  void WatchBringingInDataSet(ui::TDataSet& dataSet);
  void SaveBeforeNewLink();

  ui::TComponent* personFrame_;
  ui::TComponent* organisationFrame_;
  bool reentry_ = false;
  std::vector<core::TSafeRef<ui::TDataSet>> watched_;
};

// The offender's description and address on the protocol card.
class TFHAdmProtocol_DisturberInfo : public TFHAdmProtocolBring_DisturberInfo {
 public:
  explicit TFHAdmProtocol_DisturberInfo(ui::tCommonViewEditForm& form) : TFHAdmProtocolBring_DisturberInfo(form) {}
  const char* ClassName() const override { return "TFHAdmProtocol_DisturberInfo"; }
  std::string GetDisturberFieldName() const override { return "КодОбъекта"; }
  std::string GetDisturberNameFieldName() const override { return "Нарушитель"; }
  std::string GetDisturberTableName() const override;
  // The base's copy, then "АдрНаруш" cleared.
  void SetDisturberInfo(ui::TField& field) override;
  // The base's notifiers, then "АдрНаруш" edits written as the address line.
  void Setup() override;
  using TFHAdmProtocolBring_DisturberInfo::SetDisturberInfo;
};

// The identity-document choice: relations of the person to documents, of which only a
// document of group 247 may be chosen.
class TChoiceHIdentityCard : public core::TWBaseClass {
 public:
  explicit TChoiceHIdentityCard(ui::TDBObjectChoice& choice);
  const char* ClassName() const override { return "TChoiceHIdentityCard"; }

 private:
  void OnPrepareBrowser(core::TComEvent& event);
  void OnValidateChosen(core::TComEvent& event);
  void OnValueRecord(core::TComEvent& event);
  core::TSafeRef<ui::TDBObjectChoice> choice_;
};

// Makes the relation cards opened from a choice browser's dataset read-only.
class TDSHRelationNotEditable : public core::TWBaseClass {
 public:
  explicit TDSHRelationNotEditable(ui::TDataSet& dataSet);
  ~TDSHRelationNotEditable() override;
  const char* ClassName() const override { return "TDSHRelationNotEditable"; }

 private:
  void OnCardPrepared(core::TComEvent& event);
  core::TSafeRef<ui::TDataSet> dataSet_;
};

// The address choice of "DBEditFrame_DisturberAddress": restricted to the address
// relations of the offender's kind (GR_RELAT group 87 for a person, 88 otherwise) going
// out from the card's offender, kept in step with the category and the offender.
class TFHDisturberAddress : public ui::TCommonViewEditFormHandler {
 public:
  TFHDisturberAddress(ui::tCommonViewEditForm& form, core::TWBaseClass* relationControl);
  ~TFHDisturberAddress() override;
  const char* ClassName() const override { return "TFHDisturberAddress"; }

 private:
  void Restrict();
  // The address request for the current offender; nullptr with an empty category.
  stmtree::IPredicatePtr AddressRequest();
  void OnChoiceDataSet(core::TComEvent& event);
  core::TSafeRef<ui::TDBObjectChoice> choice_;
  core::TWBaseClass* relationControl_;
};

// The cards opened from the address choice's browser offer only relation types of an
// address of the offender's kind (request "13BMFDUTD" on their "ТипСвязи" choice).
class TChoiceH_DisturberAddress : public ui::TCommonViewEditFormHandler {
 public:
  TChoiceH_DisturberAddress(ui::tCommonViewEditForm& form, ui::TDBObjectChoice& choice);
  ~TChoiceH_DisturberAddress() override;
  const char* ClassName() const override { return "TChoiceH_DisturberAddress"; }

 private:
  void OnPrepareBrowser(core::TComEvent& event);
  void OnCardPrepared(core::TComEvent& event);
  void OnValueRecord(core::TComEvent& event);
  core::TSafeRef<ui::TDBObjectChoice> choice_;
};

// Sets the table of the relation-control object of the address choice (O_LICO or
// O_ORGANZ); empty while the relation control is not built.
void SetDisturberAddressRelationTableSetter(std::function<void(core::TWBaseClass&, const std::string&)> setter);

// The card's installers of these handlers, as the protocol card calls them.
void InstallAdmProtocolDisturberInfo(ui::tCommonViewEditForm& card, ui::TRowCommand command);

// Fills (true) or empties (false) the protocol card's slots of these handlers.
void InstallAdmProtocolDisturberHandlers(bool install);

}  // namespace qel
