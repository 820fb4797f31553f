/*
 * Turns an errno value into a Russian phrase for the messages the programs print. Each error
 * number listed in the switch has fixed words, and 0 has its own phrase. Any other number falls
 * through to a generic phrase that carries the number itself.
 */
#include "base/SystemError.h"

#include <cerrno>

namespace kalvort {

std::string SystemErrorText(int error) {
  // Each case returns at once, so the order of the cases does not matter. A value listed here
  // never reaches the numbered fallback below.
  switch (error) {
    case ENOENT: return "нет такого файла или папки";
    case EACCES: return "нет доступа";
    case EPERM: return "операция не разрешена";
    case EEXIST: return "файл уже существует";
    case ENOTDIR: return "не является папкой";
    case EISDIR: return "является папкой";
    case ENOTEMPTY: return "папка не пуста";
    case ENOSPC: return "на устройстве нет места";
    case EDQUOT: return "превышена дисковая квота";
    case EFBIG: return "файл слишком велик";
    case EROFS: return "файловая система только для чтения";
    case EIO: return "ошибка ввода-вывода";
    case ENAMETOOLONG: return "слишком длинное имя файла";
    case ELOOP: return "слишком много символьных ссылок";
    case EMFILE: return "слишком много открытых файлов";
    case ENFILE: return "слишком много открытых файлов в системе";
    case ENOMEM: return "недостаточно памяти";
    case EBUSY: return "устройство или ресурс занят";
    case ETXTBSY: return "файл занят";
    case EXDEV: return "ссылка между разными файловыми системами";
    case EINVAL: return "недопустимый аргумент";
    case EBADF: return "неверный дескриптор файла";
    case EAGAIN: return "ресурс временно недоступен";
    case EINTR: return "прервано сигналом";
    case EPIPE: return "канал закрыт";
    case ENXIO: return "нет такого устройства или адреса";
    case ENODEV: return "нет такого устройства";
    case ECONNREFUSED: return "в соединении отказано";
    case ENETUNREACH: return "сеть недоступна";
    case EHOSTUNREACH: return "узел недоступен";
    case EADDRINUSE: return "адрес уже используется";
    case EADDRNOTAVAIL: return "адрес недоступен";
    // Zero is matched explicitly, so a caller that passes an unset errno still gets words instead
    // of "системная ошибка 0".
    case 0: return "ошибки нет";
  }
  // Any unlisted value, including a negative one, is shown by its digits: 123 gives "системная
  // ошибка 123", and -5 gives "системная ошибка -5".
  return "системная ошибка " + std::to_string(error);
}

}  // namespace kalvort
