#pragma once
// The system's error numbers in the words the programs show: Russian, as every message is, so a
// failed open or save does not switch to the C library's English in the middle of a sentence.

#include <string>

namespace kalvort {

// "нет такого файла или папки" for ENOENT, ...; an error without words of its own is named by
// its number ("системная ошибка 123").
std::string SystemErrorText(int error);

}  // namespace kalvort
