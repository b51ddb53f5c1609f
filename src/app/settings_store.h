// The per-user settings store: text values addressed by section (a window's
// name) and key (a control's name, or "Left", "Top", "Height", "Width").
//
// The program keeps them in QSettings under the application name "phylab";
// tests keep them in memory.
#pragma once

#include <QHash>
#include <QPair>
#include <QString>
#include <memory>

class QSettings;

namespace phylab::app {

class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  virtual void save(const QString& section, const QString& key, const QString& text) = 0;
  // The stored text, or `default_text` when the key has none.
  virtual QString get(const QString& section, const QString& key, const QString& default_text) const = 0;
};

// QSettings in its native per-user place, application "phylab".
class QSettingsStore final : public SettingsStore {
 public:
  QSettingsStore();
  ~QSettingsStore() override;
  void save(const QString& section, const QString& key, const QString& text) override;
  QString get(const QString& section, const QString& key, const QString& default_text) const override;

 private:
  std::unique_ptr<QSettings> settings_;
};

class MemorySettingsStore final : public SettingsStore {
 public:
  void save(const QString& section, const QString& key, const QString& text) override {
    values_.insert({section, key}, text);
  }
  QString get(const QString& section, const QString& key, const QString& default_text) const override {
    return values_.value({section, key}, default_text);
  }
  bool contains(const QString& section, const QString& key) const { return values_.contains({section, key}); }
  int size() const { return static_cast<int>(values_.size()); }
  void clear() { values_.clear(); }

 private:
  QHash<QPair<QString, QString>, QString> values_;
};

}  // namespace phylab::app
