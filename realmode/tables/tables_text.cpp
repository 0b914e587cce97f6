/*
 * Fills the scroller's tables, then formats each as one line of text using integer arithmetic
 * alone.
 */
#include "realmode/tables/tables_text.h"

#include <cstdint>

#include "intro/scroller.h"

namespace real_mode {

namespace {

void append_decimal(std::string& text, std::uint16_t value) {
  // Enough for the largest value, 65535.
  char digits[5];
  int count = 0;
  // Digits come out lowest first, 507 as 7, 0, 5, so they are appended backwards; testing last
  // lets zero give "0".
  do {
    digits[count++] = char('0' + value % 10);
    value = std::uint16_t(value / 10);
  } while (value != 0);
  while (count > 0) text += digits[--count];
}

void append_line(std::string& text, const std::uint16_t* table, int first, int last) {
  for (int index = first; index <= last; ++index) {
    if (index != first) text += ' ';
    append_decimal(text, table[index]);
  }
  text += "\r\n";
}

}  // namespace

std::string cylinder_tables_text() {
  // Must come first: the lines below read what it fills.
  intro::BuildCylinderTables();
  std::string text;
  append_line(text, intro::CylinderTable, 0, 179);
  append_line(text, intro::RowStepTable, 1, 179);
  return text;
}

}  // namespace real_mode
