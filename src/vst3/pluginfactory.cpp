/*
 * Keeps the library's class registry and answers the host's factory queries from it. registerClass
 * stores each class's PClassInfo2 record with its create function and context. The getClassInfo
 * variants copy that record, or narrow or convert it, into the form the host asks for.
 * createInstance finds the entry by class ID, creates the object and hands out the requested
 * interface. The 8-bit text fields go through copyText, which zero-fills the rest of each field.
 */
#include "vst3/pluginfactory.h"

#include <cstring>
#include <new>
#include <string>

#include "vst3/string16.h"

namespace Steinberg {

namespace {

// Example: with N = 4 and source "abcdef", length is 3, "abc" is copied and dest[3] is zeroed. A
// null source gives an all-zero field.
template <std::size_t N>
void copyText(char8 (&dest)[N], const char8* source) {
  // Bounded copy; a longer source is cut at N - 1 characters.
  const std::size_t length = source ? strnlen(source, N - 1) : 0;
  std::memcpy(dest, source ? source : "", length);
  std::memset(dest + length, 0, N - length);
}

// Converts an 8-bit field to UTF-16. When utf8ToUtf16 reports failure, each byte is widened to one
// char16 as it stands, so the host still gets readable text.
template <std::size_t N, std::size_t M>
void convertText(char16 (&dest)[N], const char8 (&source)[M]) {
  const std::u16string wide = [&] {
    std::u16string out;
    // strnlen is bounded by M because the source array need not hold a terminator.
    if (!utf8ToUtf16(std::string_view(source, strnlen(source, M)), out)) {
      out.clear();
      for (std::size_t i = 0; i < M && source[i]; ++i) out.push_back(static_cast<unsigned char>(source[i]));
    }
    return out;
  }();
  copyString16(wide.c_str(), dest, N);
}

}  // namespace

CPluginFactory::CPluginFactory(const PFactoryInfo& info) : factoryInfo_(info) {}

CPluginFactory::~CPluginFactory() = default;

// Duplicates are found by a linear scan of class IDs, so the first registration of an ID wins. A
// null create function is refused before anything is stored.
bool CPluginFactory::registerClass(const PClassInfo2& info, CreateFunction createFunction, void* context) {
  if (!createFunction) return false;
  for (const auto& entry : classes_) {
    if (iidEqual(entry.info.cid, info.cid)) return false;
  }
  try {
    classes_.push_back({info, createFunction, context});
  } catch (...) {
    return false;  // out of memory: the class list is as it was
  }
  return true;
}

tresult PLUGIN_API CPluginFactory::queryInterface(const TUID iid, void** obj) {
  if (!obj) return kInvalidArgument;
  // FUnknown is answered through FObject, so that ID always yields the FObject base pointer.
  if (answerInterface<IPluginFactory>(this, iid, obj) || answerInterface<IPluginFactory2>(this, iid, obj) ||
      answerInterface<IPluginFactory3>(this, iid, obj) || answerInterface<FUnknown, FObject>(this, iid, obj)) {
    return kResultOk;
  }
  *obj = nullptr;
  return kNoInterface;
}

tresult PLUGIN_API CPluginFactory::getFactoryInfo(PFactoryInfo* info) {
  if (!info) return kInvalidArgument;
  std::memcpy(info, &factoryInfo_, sizeof(PFactoryInfo));
  return kResultOk;
}

int32 PLUGIN_API CPluginFactory::countClasses() { return static_cast<int32>(classes_.size()); }

tresult PLUGIN_API CPluginFactory::getClassInfo(int32 index, PClassInfo* info) {
  if (!info) return kInvalidArgument;
  // Checking the index before use keeps a negative or too-large index from reaching the vector.
  if (index < 0 || index >= countClasses()) return kInvalidArgument;
  const PClassInfo2& source = classes_[static_cast<std::size_t>(index)].info;
  // Zeroing first leaves no stale bytes in the host's record, including fields PClassInfo2 has but
  // PClassInfo lacks.
  std::memset(info, 0, sizeof(PClassInfo));
  std::memcpy(info->cid, source.cid, sizeof(TUID));
  info->cardinality = source.cardinality;
  copyText(info->category, source.category);
  copyText(info->name, source.name);
  return kResultOk;
}

tresult PLUGIN_API CPluginFactory::getClassInfo2(int32 index, PClassInfo2* info) {
  if (!info) return kInvalidArgument;
  if (index < 0 || index >= countClasses()) return kInvalidArgument;
  std::memcpy(info, &classes_[static_cast<std::size_t>(index)].info, sizeof(PClassInfo2));
  return kResultOk;
}

tresult PLUGIN_API CPluginFactory::getClassInfoUnicode(int32 index, PClassInfoW* info) {
  if (!info) return kInvalidArgument;
  if (index < 0 || index >= countClasses()) return kInvalidArgument;
  const PClassInfo2& source = classes_[static_cast<std::size_t>(index)].info;
  // The conversions allocate; a host asking while memory runs out gets a result code.
  try {
    fillClassInfoW(source, info);
  } catch (...) {
    // A partly filled record is wiped, so the host never sees half-converted text.
    std::memset(info, 0, sizeof(PClassInfoW));
    return kOutOfMemory;
  }
  return kResultOk;
}

void CPluginFactory::fillClassInfoW(const PClassInfo2& source, PClassInfoW* info) {
  // Every field is written after this zeroing, so the record holds nothing from the host's buffer.
  std::memset(info, 0, sizeof(PClassInfoW));
  std::memcpy(info->cid, source.cid, sizeof(TUID));
  info->cardinality = source.cardinality;
  copyText(info->category, source.category);
  convertText(info->name, source.name);
  info->classFlags = source.classFlags;
  copyText(info->subCategories, source.subCategories);
  convertText(info->vendor, source.vendor);
  convertText(info->version, source.version);
  convertText(info->sdkVersion, source.sdkVersion);
}

tresult PLUGIN_API CPluginFactory::createInstance(FIDString cid, FIDString iid, void** obj) {
  if (!obj) return kInvalidArgument;
  *obj = nullptr;
  if (!cid || !iid) return kInvalidArgument;
  for (const auto& entry : classes_) {
    if (!iidEqual(entry.info.cid, cid)) continue;
    FUnknown* instance = nullptr;
    // A create function that throws must not take the host down with it.
    try {
      // The create function is called fresh for each request, and the factory keeps no cache of
      // instances.
      instance = entry.create(entry.context);
    } catch (const std::bad_alloc&) {
      return kOutOfMemory;
    } catch (...) {
      return kInternalError;
    }
    // A create function that returns null without throwing is reported as out of memory.
    if (!instance) return kOutOfMemory;
    const tresult result = instance->queryInterface(iid, obj);
    // queryInterface adds the reference the host receives, so dropping the created reference
    // leaves the factory holding none. If no interface matched and the object came with a single
    // reference, this release deletes it.
    instance->release();
    if (result != kResultOk) {
      *obj = nullptr;
      return kNoInterface;
    }
    return kResultOk;
  }
  // An unknown class ID gives kNoInterface, with obj already null.
  return kNoInterface;
}

tresult PLUGIN_API CPluginFactory::setHostContext(FUnknown* context) {
  // The held context is replaced each time, and a null context clears it.
  hostContext_ = context;
  return kResultOk;
}

}  // namespace Steinberg
