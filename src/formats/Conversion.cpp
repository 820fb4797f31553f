/*
 * Holds the pieces every program converter shares: user messages for error codes, each
 * Conversion's result buffer, the process-wide Conversion behind a recursive lock, and integer
 * progress rounding. The free CopyConversionResult, conv_err_code and conv_err_str_num each take
 * the lock and read the single static Conversion. The converters reach that same object through
 * detail::processConversion.
 */
#include "formats/Conversion.h"

#include <cstdio>
#include <cstring>

#include "base/CodePage.h"

#include "formats/ConverterFrame.h"

namespace kalvort {

const char *convErrMessage(int code) {
  switch (code) {
    case kConvErrBlockNumber:
      return "Неверный номер кадра";
    case kConvErrSymbol:
      return "Неверный символ";
    default:
      return "Ошибка преобразования";
  }
}

std::string convErrMessage(int code, char16_t symbol) {
  std::string text = convErrMessage(code);
  // Only a symbol error with a known character gets the detailed form; every other case gets the
  // plain message.
  if (code != kConvErrSymbol || symbol == 0) return text;
  char number[16];
  char byte = 0;
  // The code is shown as the character's Windows-1251 byte when it has one, otherwise as its
  // UTF-16 code point.
  if (toCp1251Char(symbol, byte))
    std::snprintf(number, sizeof number, "0x%02X", static_cast<unsigned char>(byte));
  else
    std::snprintf(number, sizeof number, "U+%04X", static_cast<unsigned>(symbol));
  // A control character has no face of its own: only its code is named.
  if (symbol < 0x20 || symbol == 0x7F) return text + " (код " + number + ")";
  return text + " «" + toUtf8(std::u16string(1, symbol)) + "» (код " + number + ")";
}

bool Conversion::CopyConversionResult(std::uint8_t *dest, std::size_t count) const {
  if (!has_result_ || count > result_.size()) return false;
  if (count > 0) std::memcpy(dest, result_.data(), count);
  return true;
}

void Conversion::releaseResult() {
  // Swapping with an empty vector frees the capacity too, which clear() would keep.
  std::vector<std::uint8_t>().swap(result_);
  has_result_ = false;
}

void Conversion::storeResult(std::vector<std::uint8_t> &&bytes) {
  result_ = std::move(bytes);
  has_result_ = true;
}

namespace {
// A function-local static is built on first use, so the lock exists whichever static initialiser
// calls it first.
std::recursive_mutex &conversionMutex() {
  static std::recursive_mutex m;
  return m;
}
}  // namespace

namespace detail {
Conversion &processConversion() {
  static Conversion conversion;
  return conversion;
}
}  // namespace detail

std::unique_lock<std::recursive_mutex> LockConversion() {
  return std::unique_lock<std::recursive_mutex>(conversionMutex());
}

bool CopyConversionResult(std::uint8_t *dest, std::size_t count) {
  auto lock = LockConversion();
  return detail::processConversion().CopyConversionResult(dest, count);
}

int conv_err_code() {
  auto lock = LockConversion();
  return detail::processConversion().conv_err_code;
}

int conv_err_str_num() {
  auto lock = LockConversion();
  return detail::processConversion().conv_err_str_num;
}

int progressPercent(std::size_t done, std::size_t total) {
  if (total == 0) return 0;
  // Widened to 64 bits before multiplying by 100, so the product does not wrap in 32 bits.
  const unsigned long long scaled = static_cast<unsigned long long>(done) * 100;
  unsigned long long q = scaled / total;
  const unsigned long long twiceRem = (scaled % total) * 2;
  // Half rounds to even: 1 of 8 is 12.5, q 12 is even and stays 12; 3 of 8 is 37.5, q 37 is odd
  // and becomes 38.
  if (twiceRem > total || (twiceRem == total && (q & 1))) ++q;
  return static_cast<int>(q);
}

}  // namespace kalvort
