/*
 * Reads and writes project files. Such a file is a zlib stream around a little-endian payload: a
 * magic, a version, an options record and a counted list of catalog entries, each optionally
 * followed by its binary image and its UTF-16 text. Writing checks the limits, encodes the payload
 * into one pre-sized buffer, deflates it and saves it through SafeSaveFile. Reading inflates from
 * a descriptor or from memory into DecodeProject. OpenContent then builds a new catalog aside and
 * swaps it in, so any failure leaves the caller's catalog as it was.
 */
#include "project/ProjectFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <bit>
#include <cstring>
#include <memory>
#include <new>

#include "base/CodePage.h"
#include "base/SafeSave.h"
#include "project/ProjectStream.h"

namespace kalvort {

// The Put helpers copy values' in-memory bytes as they are, which gives the file's byte order only
// on a little-endian machine.
static_assert(std::endian::native == std::endian::little, "the project file is little-endian");

namespace {

// ---- writing ----

void PutBytes(std::string &out, const void *p, size_t n) { out.append(static_cast<const char *>(p), n); }
void PutI32(std::string &out, int32_t v) { PutBytes(out, &v, 4); }
void PutU32(std::string &out, uint32_t v) { PutBytes(out, &v, 4); }
void PutU16(std::string &out, uint16_t v) { PutBytes(out, &v, 2); }
void PutU8(std::string &out, uint8_t v) { out.push_back(static_cast<char>(v)); }

// Each entry begins with its record size, then the fixed fields. The three flag bytes decide
// whether an image and a text block follow, and DecodeProject relies on them to find the next
// record.
void PutEntry(std::string &out, const TDevCatalogEntry &e) {
  PutI32(out, kEntryRecordSize);
  PutI32(out, e.cat_num);
  PutU16(out, e.prog_num);
  PutU32(out, e.prog_size);
  PutU32(out, e.control_sum);
  PutBytes(out, e.indic, sizeof e.indic);
  PutBytes(out, e.code, sizeof e.code);
  PutBytes(out, &e.date, 8);
  PutU8(out, e.need_p_proc ? 1 : 0);
  PutU8(out, e.file_bin_valid ? 1 : 0);
  PutU8(out, e.file_txt_valid ? 1 : 0);
  if (e.file_bin_valid) {
    // The image is exactly prog_size bytes; a shorter buffer is padded so that the file stays
    // readable instead of shifting every later record.
    size_t have = e.p_buffer ? std::min<size_t>(e.p_buffer->size(), e.prog_size) : 0;
    // For example, prog_size 100 with a 60-byte buffer writes 60 bytes and 40 zeros, a null buffer
    // writes 100 zeros, and a longer buffer is cut to 100.
    if (have) PutBytes(out, e.p_buffer->data(), have);
    out.append(e.prog_size - have, '\0');
  }
  if (e.file_txt_valid) {
    // The lines go in as they are held (UTF-16 in the machine's little-endian order), each
    // followed by CR LF, without joining them first.
    size_t units = 1;  // the closing NUL
    if (e.text)
      for (const auto &line : *e.text) units += line.size() + 2;
    // The length counts bytes of UTF-16: each line plus CR LF, plus the NUL. For example, lines of
    // 3 and 5 units give 1 + 5 + 7 = 13 units, so 26 is written.
    PutI32(out, static_cast<int32_t>(2 * units));
    if (e.text) {
      for (const auto &line : *e.text) {
        PutBytes(out, line.data(), 2 * line.size());
        PutBytes(out, u"\r\n", 4);
      }
    }
    PutU16(out, 0);
  }
}

// The payload's size, so that it is made in one buffer without growing.
size_t PayloadSize(const ProjectContent &content) {
  // Magic, version, options size, options record, entry count and the closing zero. Each entry
  // below must match what PutEntry writes, or the reserve falls short.
  size_t size = 4 + 4 + 4 + kOptionsRecordSize + 4 + 4;
  for (const auto &e : content.entries) {
    size += 4 + kEntryRecordSize;
    if (e.file_bin_valid) size += e.prog_size;
    if (e.file_txt_valid) {
      // The 4-byte text length and the 2-byte closing NUL.
      size += 4 + 2;
      if (e.text)
        for (const auto &line : *e.text) size += 2 * (line.size() + 2);
    }
  }
  return size;
}

}  // namespace

TOptions OptionsRecord(const ProjectOptions &options) {
  TOptions rec;
  // The record stores the device type and the processor one higher than the in-memory values.
  rec.active_device = static_cast<int32_t>(options.DeviceType) + 1;
  rec.process = options.processing.enabled ? 1 : 0;
  rec.processor = options.processing.project_type + 1;
  rec.hex_view = options.hex_view ? 1 : 0;
  return rec;
}

ProjectOptions OptionsFromRecord(const TOptions &record) {
  ProjectOptions o;
  const int32_t device = record.active_device - 1;
  // A stored device outside dtNone..dtWMP2C42 reads back as dtNone.
  o.DeviceType = device >= dtNone && device <= dtWMP2C42 ? static_cast<TDeviceType>(device) : dtNone;
  o.processing.enabled = record.process != 0;
  // Only a stored 2 gives project_type 1; any other value gives 0. Types 0 and 1 therefore survive
  // a save and load.
  o.processing.project_type = record.processor == 2 ? 1 : 0;
  o.hex_view = record.hex_view != 0;
  return o;
}

const char *ProjectErrorText(ProjectError error) {
  switch (error) {
    case ProjectError::None: return "ошибки нет";
    case ProjectError::CannotOpen: return "файл не читается";
    case ProjectError::NotZlib: return "файл не сжат как проект или обрезан";
    case ProjectError::TooLarge: return "содержимое слишком велико";
    case ProjectError::WrongMagic: return "это не файл проекта";
    case ProjectError::Damaged: return "данные проекта обрезаны или повреждены";
    case ProjectError::CannotWrite: return "файл не записывается";
    case ProjectError::OutOfMemory: return "недостаточно памяти";
  }
  return "неизвестная ошибка";
}

std::u16string ProjectTextOf(const TDevCatalogEntry &entry) {
  if (!entry.text) return {};
  // Lines are joined with CR LF between them and none after the last, unlike the stored form,
  // which ends every line with CR LF.
  return joinLines(*entry.text, u"\r\n");
}

std::string EncodeProjectPayload(const ProjectContent &content) {
  std::string out;
  out.reserve(PayloadSize(content));
  PutBytes(out, kProjectMagic, 4);
  PutI32(out, content.version);
  PutI32(out, kOptionsRecordSize);
  // Written field by field (int32, byte, int32, byte), so the layout does not depend on how
  // TOptions is padded in memory.
  PutI32(out, content.options.active_device);
  PutU8(out, content.options.process);
  PutI32(out, content.options.processor);
  PutU8(out, content.options.hex_view);
  PutI32(out, static_cast<int32_t>(content.entries.size()));
  for (const auto &e : content.entries) PutEntry(out, e);
  // A zero after the last entry closes the list.
  PutI32(out, 0);
  return out;
}

ProjectError DecodeProjectPayload(std::string_view payload, ProjectContent &content) {
  MemorySource source(payload);
  return DecodeProject(source, content);
}

uint64_t ProgramFilePayload(uint64_t file_size, bool text) {
  // The payload one program file adds. For example, a 100-byte text file counts kEntryRecordSize +
  // 4 + 200 + 2, while a 100-byte binary counts kEntryRecordSize + 100.
  return kEntryRecordSize + (text ? 4 + 2 * file_size + 2 : file_size);
}

ProjectError CheckProjectLimits(const ProjectContent &content) {
  // Checked before encoding, so an oversized project is refused without building its payload.
  if (content.entries.size() > kMaxProjectEntries) return ProjectError::TooLarge;
  size_t lines = 0;
  for (const auto &e : content.entries)
    if (e.file_txt_valid && e.text) lines += e.text->size();
  return lines > kMaxProjectLines ? ProjectError::TooLarge : ProjectError::None;
}

bool DeflateProject(std::string_view payload, std::string &out) {
  z_stream zs{};
  // Window bits 15 select the zlib wrapper that inflateInit2(…, 15) expects when reading.
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  try {
    // deflateBound gives room for the whole output, so a single Z_FINISH call must end the stream.
    // Any result other than Z_STREAM_END counts as failure.
    out.resize(deflateBound(&zs, static_cast<uLong>(payload.size())));
  } catch (const std::bad_alloc &) {
    deflateEnd(&zs);
    return false;
  }
  zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(payload.data()));
  zs.avail_in = static_cast<uInt>(payload.size());
  zs.next_out = reinterpret_cast<Bytef *>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return rc == Z_STREAM_END;
}

namespace {

// An inflated payload in a buffer that is never zero-filled first: inflate writes every byte.
struct InflatedPayload {
  std::unique_ptr<char[]> data;
  size_t size = 0;
  std::string_view view() const { return {data.get(), size}; }
};

ProjectError InflateInto(std::string_view file, InflatedPayload &payload) {
  // zlib counts input in 32-bit units; a file this large cannot be a project anyway.
  if (file.size() > kMaxProjectPayload) return ProjectError::TooLarge;
  z_stream zs{};
  if (inflateInit2(&zs, 15) != Z_OK) return ProjectError::OutOfMemory;
  std::unique_ptr<char[]> out;
  size_t capacity = 0;
  size_t produced = 0;
  ProjectError result = ProjectError::None;
  try {
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(file.data()));
    zs.avail_in = static_cast<uInt>(file.size());
    // Starts at four times the input size, with at least 4096 bytes and no more than the cap. For
    // example, a 10,000-byte file starts at 40,000 bytes and doubles whenever it fills.
    capacity = std::min<size_t>(std::max<size_t>(file.size() * 4, 4096), kMaxProjectPayload);
    out.reset(new char[capacity]);
    for (;;) {
      if (produced == capacity) {
        // Output already full at the cap while the stream goes on means the payload is too large.
        if (capacity >= kMaxProjectPayload) {
          result = ProjectError::TooLarge;
          break;
        }
        const size_t grown = std::min(capacity * 2, kMaxProjectPayload);
        std::unique_ptr<char[]> bigger(new char[grown]);
        std::memcpy(bigger.get(), out.get(), produced);
        out = std::move(bigger);
        capacity = grown;
      }
      zs.next_out = reinterpret_cast<Bytef *>(out.get() + produced);
      zs.avail_out = static_cast<uInt>(capacity - produced);
      const int rc = inflate(&zs, Z_NO_FLUSH);
      // next_out pointed at out + produced, so capacity minus what remains is the total written so
      // far.
      produced = capacity - zs.avail_out;
      if (rc == Z_STREAM_END) {
        // One stream and nothing after it.
        if (zs.avail_in != 0) result = ProjectError::NotZlib;
        break;
      }
      if (rc == Z_MEM_ERROR) {
        result = ProjectError::OutOfMemory;
        break;
      }
      // Z_BUF_ERROR only means no progress in this call; the loop either grows the buffer or the
      // check below catches a truncated stream.
      if (rc != Z_OK && rc != Z_BUF_ERROR) {
        result = ProjectError::NotZlib;
        break;
      }
      // Input used up with room left for output: the stream is cut short.
      if (zs.avail_in == 0 && zs.avail_out != 0) {
        result = ProjectError::NotZlib;
        break;
      }
    }
  } catch (const std::bad_alloc &) {
    result = ProjectError::OutOfMemory;
  }
  inflateEnd(&zs);
  // The caller's payload is set only on success; on any error it is left as it was.
  if (result == ProjectError::None) {
    payload.data = std::move(out);
    payload.size = produced;
  }
  return result;
}

}  // namespace

ProjectError InflateProject(std::string_view file, std::string &payload) {
  InflatedPayload inflated;
  if (const auto err = InflateInto(file, inflated); err != ProjectError::None) return err;
  try {
    // A second allocation, as large as the payload, which may fail on its own.
    payload.assign(inflated.view());
  } catch (const std::bad_alloc &) {
    return ProjectError::OutOfMemory;
  }
  return ProjectError::None;
}

ProjectError ReadProjectContent(const std::filesystem::path &path, ProjectContent &content) {
  // Without waiting: opening a FIFO for reading would block until a writer comes.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return ProjectError::CannotOpen;
  struct stat st {};
  ProjectError err = ProjectError::CannotOpen;
  // Anything but a regular file (a FIFO, a directory, a device) gives CannotOpen.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    // The compressed size is checked against the payload limit before any inflating.
    if (static_cast<unsigned long long>(st.st_size) > kMaxProjectPayload) {
      err = ProjectError::CannotOpen;  // refused before anything is read
    } else {
      InflateSource source(fd);
      err = DecodeProject(source, content);
    }
  }
  ::close(fd);
  return err;
}

ProjectError WriteProjectContent(const std::filesystem::path &path, const ProjectContent &content,
                                 std::string *detail) {
  if (const auto err = CheckProjectLimits(content); err != ProjectError::None) return err;
  std::string compressed;
  try {
    const std::string payload = EncodeProjectPayload(content);
    // The encoded size is checked too, since the entry and line limits do not bound the bytes.
    if (payload.size() > kMaxProjectPayload) return ProjectError::TooLarge;
    if (!DeflateProject(payload, compressed)) return ProjectError::OutOfMemory;
  } catch (const std::bad_alloc &) {
    return ProjectError::OutOfMemory;
  }
  // A failed save gives CannotWrite, with SafeSaveFile's account in detail.
  return SafeSaveFile(path, compressed, detail) ? ProjectError::None : ProjectError::CannotWrite;
}

ProjectContent ProjectFromCatalog(const TDevCatalog *catalog, const ProjectOptions &options) {
  ProjectContent content;
  content.options = OptionsRecord(options);
  if (catalog)
    for (int i = 0; i < catalog->CatalogCount(); ++i) content.entries.push_back(catalog->Catalog(i));
  return content;
}

ProjectError SaveProjectFile(const std::filesystem::path &path, const TDevCatalog *catalog,
                             const ProjectOptions &options, std::string *detail) {
  try {
    return WriteProjectContent(path, ProjectFromCatalog(catalog, options), detail);
  } catch (const std::bad_alloc &) {
    return ProjectError::OutOfMemory;
  }
}

namespace {

// Builds the new catalog aside, then puts it in place.
ProjectError OpenContent(ProjectContent &content, TDevCatalog &catalog, ProjectOptions &options,
                         LoadedCount *loaded) {
  TDevCatalog staged;
  // The staged catalog takes the same program limit, so entries are refused here just as the real
  // catalog would refuse them.
  staged.SetMaxProgNum(catalog.MaxProgNum());
  for (auto &e : content.entries) {
    const double stored_date = e.date;
    if (!staged.AddCatalogEntry(e)) {
      // Any other refusal stops the load before the swap, so the caller keeps its catalog.
      if (staged.LastError() == deWrongFileNum) continue;  // catalog full: the rest is dropped
      return ProjectError::OutOfMemory;
    }
    // Adding stamps the current time; the project keeps the date it was saved with.
    const int last = staged.CatalogCount() - 1;
    auto stored = staged.Catalog(last);
    stored.date = stored_date;
    staged.SetCatalog(last, stored);
  }
  // The caller's catalog changes only here, after every entry was added.
  catalog.SwapCatalog(staged);
  options = OptionsFromRecord(content.options);
  // The entries in the file and those kept. For example, 120 entries into a catalog that is full
  // after 100 give {120, 100}.
  if (loaded) *loaded = {content.entries.size(), static_cast<size_t>(catalog.CatalogCount())};
  return ProjectError::None;
}

}  // namespace

ProjectError OpenProjectFile(const std::filesystem::path &path, TDevCatalog &catalog, ProjectOptions &options,
                             LoadedCount *loaded) {
  ProjectContent content;
  if (const auto err = ReadProjectContent(path, content); err != ProjectError::None) return err;
  return OpenContent(content, catalog, options, loaded);
}

ProjectError OpenProjectBytes(std::string_view file, TDevCatalog &catalog, ProjectOptions &options,
                              LoadedCount *loaded) {
  ProjectContent content;
  // The bytes here are still compressed, unlike DecodeProjectPayload, which takes a payload that
  // is already inflated.
  InflateSource source(file);
  if (const auto err = DecodeProject(source, content); err != ProjectError::None) return err;
  return OpenContent(content, catalog, options, loaded);
}

}  // namespace kalvort
