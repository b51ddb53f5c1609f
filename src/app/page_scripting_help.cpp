#include "app/page_scripting_help.h"

#include "script/script_reference.h"

namespace phylab::app {

QString board_script_help() { return QString::fromStdString(script_reference_text(26)); }

QString smartbits_script_help() {
  // The window design's document, line for line, but for endloop: in lower
  // case, as the engine needs it (Endloop would not end a loop).
  return QStringLiteral(
      "Qx410  Script Commands for Smart bit interface:\n"
      "\n"
      "Script words are divided by spaces.\n"
      "\n"
      "Read DUT  (Result to output file):\n"
      "rd <Register Address>\n"
      "\n"
      "Write DUT:\n"
      "wd <Register Address> <Register Data>\n"
      "\n"
      "Delay time in msec:\n"
      "Delay <Time>\n"
      "\n"
      "Loop commands:\n"
      "Loop <Loop count>\n"
      "####\n"
      "endloop\n"
      "\n"
      "Comments:\n"
      "// <Comment text>\n"
      "\n"
      "Echo command:\n"
      "echo <Text to write to output file>\n");
}

}  // namespace phylab::app
