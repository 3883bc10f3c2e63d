#pragma once
// The interface's own state: the active tool, which side panels are open, the
// left tab, the asset browser and the shortcuts dialog. The panel fields and
// the left tab survive restarts under the `mobris.interface` key.
#include <optional>
#include <string>

#include "procedural/observable.h"

namespace mobris {

class PersistentStore;

enum class Side { Left, Right };

struct BrowserState {
  std::string section;
  std::optional<std::string> category;
  bool operator==(const BrowserState&) const = default;
};

struct UiValues {
  std::string tool = "select";  // select, move, rotate, scale
  bool leftOpen = true;
  bool rightOpen = true;
  std::string leftTab = "biblioteca";  // biblioteca or cena
  std::optional<BrowserState> browser;
  bool shortcuts = false;
  bool operator==(const UiValues&) const = default;
};

struct UiChange {
  UiValues before;
  UiValues after;
};

// The persisted part of the state as stored: {"leftOpen":…,"rightOpen":…,"leftTab":…}.
std::string uiStateJson(const UiValues& values);
// Reads a stored text over the defaults; an unreadable text (or field) keeps the defaults.
UiValues uiStateFromJson(const std::optional<std::string>& text);

class UiState : public Observable<UiChange> {
 public:
  // `store` may be null (nothing is read or written); it must outlive the state.
  explicit UiState(PersistentStore* store = nullptr);

  const UiValues& values() const { return v_; }
  const std::string& tool() const { return v_.tool; }
  bool leftOpen() const { return v_.leftOpen; }
  bool rightOpen() const { return v_.rightOpen; }
  bool open(Side side) const { return side == Side::Left ? v_.leftOpen : v_.rightOpen; }
  const std::string& leftTab() const { return v_.leftTab; }
  const std::optional<BrowserState>& browser() const { return v_.browser; }
  bool shortcuts() const { return v_.shortcuts; }

  // Unknown tools and tabs are ignored.
  void setTool(const std::string& tool);
  // Shows a tab of the left panel and opens the panel.
  void setLeftTab(const std::string& tab);
  void togglePanel(Side side);
  void setPanel(Side side, bool open);
  void openBrowser(const std::string& section, std::optional<std::string> category = std::nullopt);
  void closeBrowser();
  void setShortcuts(bool open);

 private:
  void commit(UiValues next);

  PersistentStore* store_;
  UiValues v_;
};

}  // namespace mobris
