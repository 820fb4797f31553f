#pragma once
// The form a Russian noun takes after a number: "1 программа", "3 программы", "20 программ".

namespace kalvort {

// 0 after 1, 21, 31, ... (but not 11); 1 after 2-4, 22-24, ... (but not 12-14); 2 otherwise.
constexpr int RussianCountForm(long long count) {
  const long long last = count % 10, last_two = count % 100;
  if (last == 1 && last_two != 11) return 0;
  if (last >= 2 && last <= 4 && (last_two < 12 || last_two > 14)) return 1;
  return 2;
}

static_assert(RussianCountForm(1) == 0 && RussianCountForm(21) == 0 && RussianCountForm(11) == 2);
static_assert(RussianCountForm(3) == 1 && RussianCountForm(24) == 1 && RussianCountForm(12) == 2);
static_assert(RussianCountForm(0) == 2 && RussianCountForm(20) == 2 && RussianCountForm(111) == 2);

}  // namespace kalvort
