/*
 * Keeps the interface values in one UiValues and routes every setter through commit, which drops
 * changes that alter nothing, saves the persisted fields as compact JSON under kInterfaceKey and
 * then notifies observers with the before and after values. Loading reads the same JSON back at
 * construction and checks each field on its own.
 */
#include "ui/shell/ui_state.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include "core/store.h"

namespace mobris {

std::string uiStateJson(const UiValues& values) {
  QJsonObject o;
  o.insert("leftOpen", values.leftOpen);
  o.insert("rightOpen", values.rightOpen);
  o.insert("leftTab", QString::fromStdString(values.leftTab));
  return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

UiValues uiStateFromJson(const std::optional<std::string>& text) {
  UiValues v;
  // No stored text means the defaults as declared in UiValues.
  if (!text) return v;
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(*text), &error);
  // Malformed JSON or a root that is not an object keeps all the defaults.
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return v;
  const QJsonObject o = doc.object();
  if (o.value("leftOpen").isBool()) v.leftOpen = o.value("leftOpen").toBool();
  if (o.value("rightOpen").isBool()) v.rightOpen = o.value("rightOpen").toBool();
  const QString tab = o.value("leftTab").toString();
  // Any other tab text, a missing one included, keeps the default tab.
  if (tab == "biblioteca" || tab == "cena") v.leftTab = tab.toStdString();
  return v;
}

UiState::UiState(PersistentStore* store) : store_(store) {
  if (store_) v_ = uiStateFromJson(store_->get(kInterfaceKey));
}

void UiState::commit(UiValues next) {
  // Equal values mean no write and no notification.
  if (next == v_) return;
  UiChange change{v_, next};
  v_ = std::move(next);
  // Written on each real change, including tool, browser and shortcuts changes, which leave the
  // stored fields the same.
  if (store_) store_->set(kInterfaceKey, uiStateJson(v_));  // a failed write keeps the old value
  notify(change);
}

void UiState::setTool(const std::string& tool) {
  if (tool != "select" && tool != "move" && tool != "rotate" && tool != "scale") return;
  UiValues n = v_;
  n.tool = tool;
  commit(n);
}

void UiState::setLeftTab(const std::string& tab) {
  if (tab != "biblioteca" && tab != "cena") return;
  UiValues n = v_;
  n.leftTab = tab;
  // Choosing a tab also opens the panel, in the same commit and the same notification.
  n.leftOpen = true;
  commit(n);
}

void UiState::togglePanel(Side side) { setPanel(side, !open(side)); }

void UiState::setPanel(Side side, bool open) {
  UiValues n = v_;
  (side == Side::Left ? n.leftOpen : n.rightOpen) = open;
  commit(n);
}

void UiState::openBrowser(const std::string& section, std::optional<std::string> category) {
  UiValues n = v_;
  n.browser = BrowserState{section, std::move(category)};
  commit(n);
}

void UiState::closeBrowser() {
  UiValues n = v_;
  n.browser.reset();
  commit(n);
}

void UiState::setShortcuts(bool open) {
  UiValues n = v_;
  n.shortcuts = open;
  commit(n);
}

}  // namespace mobris
