#include "app/settings_store.h"

#include <QSettings>

namespace phylab::app {

QSettingsStore::QSettingsStore()
    : settings_(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("phylab"),
                                            QStringLiteral("phylab"))) {}

QSettingsStore::~QSettingsStore() = default;

namespace {
// QSettings treats "/" in a key as a group separator; control names never
// hold one, but a stray one must not reach into another section.
QString settings_key(const QString& section, const QString& key) {
  QString s = section, k = key;
  s.replace(QLatin1Char('/'), QLatin1Char('_'));
  k.replace(QLatin1Char('/'), QLatin1Char('_'));
  return s + QLatin1Char('/') + k;
}
}  // namespace

void QSettingsStore::save(const QString& section, const QString& key, const QString& text) {
  settings_->setValue(settings_key(section, key), text);
}

QString QSettingsStore::get(const QString& section, const QString& key, const QString& default_text) const {
  const QVariant value = settings_->value(settings_key(section, key));
  if (!value.isValid()) return default_text;
  return value.toString();
}

}  // namespace phylab::app
