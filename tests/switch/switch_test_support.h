// Checks shared by the switch tests.
#pragma once

#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include "switch/switch.h"

namespace phylab::switch_test {

// The control as drawn on screen matches the named stock picture in every
// pixel that the picture does not leave see-through.
inline ::testing::AssertionResult ShowsPicture(phylab::Switch& control, const QString& name) {
    const QImage shown = control.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage expected = phylab::Switch::stock_picture(name).toImage().convertToFormat(QImage::Format_ARGB32);
    if (expected.isNull()) return ::testing::AssertionFailure() << "no stock picture " << name.toStdString();
    if (shown.size() != expected.size())
        return ::testing::AssertionFailure() << "shown " << shown.width() << "x" << shown.height()
                                             << ", picture " << expected.width() << "x" << expected.height();
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            const QRgb want = expected.pixel(x, y);
            if (qAlpha(want) == 255 && shown.pixel(x, y) != want)
                return ::testing::AssertionFailure() << "pixel " << x << "," << y << " differs from "
                                                     << name.toStdString();
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace phylab::switch_test
