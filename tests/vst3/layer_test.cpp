// Interface IDs, result codes, reference counting and the base classes of our VST 3 layer.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "support/host_objects.h"
#include "vst3/ivstcontextmenu.h"
#include "vst3/ivsthostapplication.h"
#include "vst3/ivstmessage.h"
#include "vst3/ivstunits.h"
#include "vst3/parameter.h"
#include "vst3/plugin_view.h"
#include "vst3/pluginfactory.h"
#include "vst3/single_component_effect.h"
#include "vst3/string16.h"

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

using Bytes = std::array<unsigned char, 16>;

// Copies the sixteen raw bytes into a std::array so that EXPECT_EQ can compare two ids by value
// and print both on failure.
Bytes bytesOf(const UidBytes& uid) {
  Bytes out{};
  std::memcpy(out.data(), uid.bytes, 16);
  return out;
}

// The name is streamed into failure messages, actual is the id as the header defines it, and words
// are the four 32-bit words it is written as.
struct IidCase {
  const char* name;
  UidBytes actual;
  uint32 words[4];
};

const IidCase kIids[] = {
    {"FUnknown", FUnknown::iid, {0x00000000, 0x00000000, 0xC0000000, 0x00000046}},
    {"IPluginBase", IPluginBase::iid, {0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625}},
    {"IPluginFactory", IPluginFactory::iid, {0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F}},
    {"IPluginFactory2", IPluginFactory2::iid, {0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB}},
    {"IPluginFactory3", IPluginFactory3::iid, {0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931}},
    {"IComponent", IComponent::iid, {0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802}},
    {"IAudioProcessor", IAudioProcessor::iid, {0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D}},
    {"IProcessContextRequirements", IProcessContextRequirements::iid,
     {0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0}},
    {"IEditController", IEditController::iid, {0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E}},
    {"IEditController2", IEditController2::iid, {0x7F4EFE59, 0xF3204967, 0xAC27A3AE, 0xAFB63038}},
    {"IUnitInfo", IUnitInfo::iid, {0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1}},
    {"IConnectionPoint", IConnectionPoint::iid, {0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1}},
    {"IMessage", IMessage::iid, {0x936F033B, 0xC6C047DB, 0xBB0882F8, 0x13C1E613}},
    {"IAttributeList", IAttributeList::iid, {0x1E5F0AEB, 0xCC7F4533, 0xA2544011, 0x38AD5EE4}},
    {"IBStream", IBStream::iid, {0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B}},
    {"IParameterChanges", IParameterChanges::iid, {0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D}},
    {"IParamValueQueue", IParamValueQueue::iid, {0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA}},
    {"IEventList", IEventList::iid, {0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44}},
    {"IComponentHandler", IComponentHandler::iid, {0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6}},
    {"IHostApplication", IHostApplication::iid, {0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5}},
    {"IPlugView", IPlugView::iid, {0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29}},
    {"IPlugFrame", IPlugFrame::iid, {0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3}},
    {"IComponentHandler3", IComponentHandler3::iid, {0x69F11617, 0xD26B400D, 0xA4B6B964, 0x7B6EBBAB}},
    {"IContextMenuTarget", IContextMenuTarget::iid, {0x3CDF2E75, 0x85D34144, 0xBF86D36B, 0xD7C4894D}},
    {"IContextMenu", IContextMenu::iid, {0x2E93C863, 0x0C9C4588, 0x97DBECF5, 0xAD17817D}},
};

// Rebuilds each id from its four words with makeUidInOrder, picking the order from
// VARNOLITH_COM_COMPATIBLE, and demands byte equality with the header's constant, so any row with
// a wrong word fails under its own name.
TEST(InterfaceIds, EveryInterfaceUsesThePlatformByteOrderOfItsWords) {
  for (const auto& c : kIids) {
    const Bytes expected =
        bytesOf(makeUidInOrder(VARNOLITH_COM_COMPATIBLE != 0, c.words[0], c.words[1], c.words[2], c.words[3]));
    EXPECT_EQ(bytesOf(c.actual), expected) << c.name;
  }
}

// Literal bytes pin makeUidInOrder itself. Traced for 0xE831FF31: the false order stores it E8 31
// FF 31, most significant byte first; the true order stores it 31 FF 31 E8 and stores each 16-bit
// half of the second word reversed, D5 F2 then 01 43. The last eight bytes are the same in both
// orders.
TEST(InterfaceIds, BothByteOrdersMatchThePublishedBytes) {
  const Bytes componentLinux{0xE8, 0x31, 0xFF, 0x31, 0xF2, 0xD5, 0x43, 0x01,
                             0x92, 0x8E, 0xBB, 0xEE, 0x25, 0x69, 0x78, 0x02};
  const Bytes componentCom{0x31, 0xFF, 0x31, 0xE8, 0xD5, 0xF2, 0x01, 0x43,
                           0x92, 0x8E, 0xBB, 0xEE, 0x25, 0x69, 0x78, 0x02};
  EXPECT_EQ(bytesOf(makeUidInOrder(false, 0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802)), componentLinux);
  EXPECT_EQ(bytesOf(makeUidInOrder(true, 0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802)), componentCom);

  const Bytes inputLinux{0x56, 0x52, 0x41, 0x43, 0x4B, 0x55, 0x54, 0x49,
                         0x4C, 0x49, 0x54, 0x59, 0x00, 0x10, 0x00, 0x01};
  const Bytes inputCom{0x43, 0x41, 0x52, 0x56, 0x55, 0x4B, 0x49, 0x54,
                       0x4C, 0x49, 0x54, 0x59, 0x00, 0x10, 0x00, 0x01};
  EXPECT_EQ(bytesOf(makeUidInOrder(false, 0x56524143, 0x4B555449, 0x4C495459, 0x00100001)), inputLinux);
  EXPECT_EQ(bytesOf(makeUidInOrder(true, 0x56524143, 0x4B555449, 0x4C495459, 0x00100001)), inputCom);
}

// Answers every method of the context-menu interfaces by noting which one a vtable slot reached.
class MenuProbe : public IComponentHandler3, public IContextMenuTarget, public IContextMenu {
 public:
  virtual ~MenuProbe() = default;
  // Answers no interface at all, since the test reaches every method through the tables and never
  // asks for another interface.
  tresult PLUGIN_API queryInterface(const TUID, void** obj) override {
    *obj = nullptr;
    return kNoInterface;
  }
  // Constant counts, because the probe lives on the stack and is never deleted through release.
  uint32 PLUGIN_API addRef() override { return 1; }
  uint32 PLUGIN_API release() override { return 1; }
  // Returns the probe converted to its IContextMenu base, so the test can compare the slot's
  // return value with that pointer.
  IContextMenu* PLUGIN_API createContextMenu(IPlugView*, const ParamID* id) override {
    called = "createContextMenu " + std::to_string(*id);
    return this;
  }
  tresult PLUGIN_API executeMenuItem(int32 tag) override { return note("executeMenuItem " + std::to_string(tag)); }
  int32 PLUGIN_API getItemCount() override {
    called = "getItemCount";
    // 7 is only a marker that the test matches to show that this method was the one reached.
    return 7;
  }
  // Echoes the index and the tag read through item, showing that the pointer passed at the table
  // level arrives as this reference.
  tresult PLUGIN_API getItem(int32 index, Item& item, IContextMenuTarget**) override {
    return note("getItem " + std::to_string(index) + " " + std::to_string(item.tag));
  }
  tresult PLUGIN_API addItem(const Item& item, IContextMenuTarget*) override {
    return note("addItem " + std::to_string(item.tag));
  }
  tresult PLUGIN_API removeItem(const Item& item, IContextMenuTarget*) override {
    return note("removeItem " + std::to_string(item.tag));
  }
  tresult PLUGIN_API popup(UCoord x, UCoord y) override {
    return note("popup " + std::to_string(x) + " " + std::to_string(y));
  }

  // Describes the last method reached with its arguments; each call overwrites it.
  std::string called;

 private:
  // Stores what and reports success, so each tresult method only has to describe itself.
  tresult note(std::string what) {
    called = std::move(what);
    return kResultOk;
  }
};

// A host calls the N-th entry of an interface's table, whatever our header names it: the entries
// after FUnknown's three, in the published order.
template <class Fn, class I>
Fn slot(I* object, int index) {
  using Entry = void (*)();
  // Reads the object's first word as a pointer to its table of entries and casts entry index to
  // Fn. The probe has three interface bases, each with its own table, so callers pass a pointer
  // already converted to the interface they mean; index 3 is the first entry after queryInterface,
  // addRef and release.
  return reinterpret_cast<Fn>((*reinterpret_cast<Entry* const*>(object))[index]);
}

// Each method is called by its position rather than by name, so a header declaring them in another
// order would reach a different override and the recorded text would differ.
TEST(MethodOrder, ContextMenuInterfacesAnswerThePublishedSlots) {
  MenuProbe probe;
  IComponentHandler3* handler = &probe;
  IContextMenuTarget* target = &probe;
  IContextMenu* menu = &probe;
  const ParamID id = 201;
  // The object pointer goes first, in the place of the implicit this of the method call.
  EXPECT_EQ((slot<IContextMenu*(PLUGIN_API*)(IComponentHandler3*, IPlugView*, const ParamID*)>(handler, 3)(
                handler, nullptr, &id)),
            menu);
  EXPECT_EQ(probe.called, "createContextMenu 201");
  slot<tresult(PLUGIN_API*)(IContextMenuTarget*, int32)>(target, 3)(target, 12);
  EXPECT_EQ(probe.called, "executeMenuItem 12");

  // The overrides take Item by reference, which travels as a pointer at the table level, so the
  // function types below take IContextMenuItem pointers. Tag 5 lets getItem, addItem and
  // removeItem be seen reading the same item.
  IContextMenuItem item{};
  item.tag = 5;
  // IContextMenu's entries after FUnknown's are getItemCount at 3, getItem at 4, addItem at 5,
  // removeItem at 6 and popup at 7.
  EXPECT_EQ(slot<int32(PLUGIN_API*)(IContextMenu*)>(menu, 3)(menu), 7);
  EXPECT_EQ(probe.called, "getItemCount");
  slot<tresult(PLUGIN_API*)(IContextMenu*, int32, IContextMenuItem*, IContextMenuTarget**)>(menu, 4)(menu, 2, &item,
                                                                                                    nullptr);
  EXPECT_EQ(probe.called, "getItem 2 5");
  slot<tresult(PLUGIN_API*)(IContextMenu*, const IContextMenuItem*, IContextMenuTarget*)>(menu, 5)(menu, &item, target);
  EXPECT_EQ(probe.called, "addItem 5");
  slot<tresult(PLUGIN_API*)(IContextMenu*, const IContextMenuItem*, IContextMenuTarget*)>(menu, 6)(menu, &item, target);
  EXPECT_EQ(probe.called, "removeItem 5");
  // A negative coordinate shows that UCoord values pass through signed and unchanged.
  slot<tresult(PLUGIN_API*)(IContextMenu*, UCoord, UCoord)>(menu, 7)(menu, 640, -3);
  EXPECT_EQ(probe.called, "popup 640 -3");
}

// With COM compatibility three codes are checked against the platform's HRESULT values; otherwise
// every code is a small integer.
TEST(ResultCodes, MatchThePlatform) {
#if VARNOLITH_COM_COMPATIBLE
  EXPECT_EQ(kNoInterface, static_cast<int32>(0x80004002));
  EXPECT_EQ(kInvalidArgument, static_cast<int32>(0x80070057));
  EXPECT_EQ(kNotImplemented, static_cast<int32>(0x80004001));
#else
  const int32 values[] = {kNoInterface, kResultOk, kResultTrue, kResultFalse, kInvalidArgument,
                          kNotImplemented, kInternalError, kNotInitialized, kOutOfMemory};
  // kResultOk and kResultTrue share 0 and kNoInterface is the only negative value; i is streamed
  // so that a failure names the position.
  const int32 expected[] = {-1, 0, 0, 1, 2, 3, 4, 5, 6};
  for (std::size_t i = 0; i < std::size(values); ++i) EXPECT_EQ(values[i], expected[i]) << i;
#endif
}

// Increments a counter owned by the test when destroyed, so the test sees exactly when the last
// release deletes it.
class CountedObject : public FObject {
 public:
  explicit CountedObject(int& destroyed) : destroyed_(destroyed) {}
  ~CountedObject() override { ++destroyed_; }

 private:
  int& destroyed_;
};

// The count starts at 1 with new, addRef makes 2 and the successful FUnknown query makes 3, so the
// three releases return 2, 1 and 0, and only the last one deletes.
TEST(FObjectTest, LastReleaseDestroysAndUnknownIdsAnswerNull) {
  int destroyed = 0;
  auto* object = new CountedObject(destroyed);
  EXPECT_EQ(object->addRef(), 2u);
  // Preset to non-null so that the failed query is seen writing null rather than leaving the
  // pointer as it was.
  void* out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(object->queryInterface(IComponent::iid.bytes, &out), kNoInterface);
  EXPECT_EQ(out, nullptr);
  ASSERT_EQ(object->queryInterface(FUnknown::iid.bytes, &out), kResultOk);
  EXPECT_EQ(out, static_cast<FUnknown*>(object));
  EXPECT_EQ(object->release(), 2u);
  EXPECT_EQ(object->release(), 1u);
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(object->release(), 0u);
  EXPECT_EQ(destroyed, 1);
}

int createdObjects = 0;
// Factory callback: context is the test's destroyed counter, handed to each new object so the test
// sees when instances created by the factory die.
FUnknown* createCounted(void* context) {
  ++createdObjects;
  return new CountedObject(*static_cast<int*>(context));
}

// The cid differs only in its last word, so sampleClass(4) twice gives the same id and
// sampleClass(9) a different one.
PClassInfo2 sampleClass(uint32 last) {
  PClassInfo2 info{};
  const UidBytes id = makeUid(1, 2, 3, last);
  std::memcpy(info.cid, id.bytes, 16);
  info.cardinality = PClassInfo::kManyInstances;
  std::strcpy(info.category, kVstAudioEffectClass);
  std::strcpy(info.name, "Name \xC3\xA9");  // UTF-8 é
  std::strcpy(info.subCategories, "Fx|Tools");
  std::strcpy(info.version, "1.0");
  std::strcpy(info.sdkVersion, "VST 3.8.1");
  return info;
}

TEST(PluginFactoryTest, ReportsClassesAndCreatesThroughQueryInterface) {
  PFactoryInfo info{};
  std::strcpy(info.vendor, "Vendor");
  info.flags = PFactoryInfo::kUnicode;
  auto factory = IPtr<CPluginFactory>::adopt(new CPluginFactory(info));
  int destroyed = 0;
  ASSERT_TRUE(factory->registerClass(sampleClass(4), &createCounted, &destroyed));
  // A second class with the same cid is refused and the count stays 1.
  EXPECT_FALSE(factory->registerClass(sampleClass(4), &createCounted, &destroyed));
  EXPECT_EQ(factory->countClasses(), 1);

  PFactoryInfo readBack{};
  ASSERT_EQ(factory->getFactoryInfo(&readBack), kResultOk);
  EXPECT_STREQ(readBack.vendor, "Vendor");
  EXPECT_EQ(readBack.flags, PFactoryInfo::kUnicode);

  PClassInfo plain{};
  ASSERT_EQ(factory->getClassInfo(0, &plain), kResultOk);
  EXPECT_STREQ(plain.name, "Name \xC3\xA9");
  // Index 1 is one past the only class.
  EXPECT_EQ(factory->getClassInfo(1, &plain), kInvalidArgument);

  PClassInfoW wide{};
  ASSERT_EQ(factory->getClassInfoUnicode(0, &wide), kResultOk);
  // The name is converted from UTF-8, so the two bytes of é become one code unit, while
  // subCategories stays a narrow string even in the wide info.
  EXPECT_EQ(std::u16string(wide.name), u"Name \u00e9");
  EXPECT_EQ(std::u16string(wide.sdkVersion), u"VST 3.8.1");
  EXPECT_STREQ(wide.subCategories, "Fx|Tools");

  // The factory answers its three interfaces and keeps no reference to what it creates.
  auto factory3 = queryInterfacePtr<IPluginFactory3>(static_cast<IPluginFactory*>(factory.get()));
  ASSERT_TRUE(factory3);
  void* obj = nullptr;
  const PClassInfo2 cls = sampleClass(4);
  ASSERT_EQ(factory3->createInstance(cls.cid, FUnknown::iid.bytes, &obj), kResultOk);
  ASSERT_NE(obj, nullptr);
  // The caller owns the new object's only reference: release returning 0 and destroyed reaching 1
  // show that the factory kept none.
  EXPECT_EQ(static_cast<FUnknown*>(obj)->release(), 0u);
  EXPECT_EQ(destroyed, 1);

  // An unknown interface releases the new object and answers null.
  obj = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(factory3->createInstance(cls.cid, IComponent::iid.bytes, &obj), kNoInterface);
  EXPECT_EQ(obj, nullptr);
  // destroyed reaching 2 shows that the object was made and released again inside the failed call.
  EXPECT_EQ(destroyed, 2);
  const PClassInfo2 unknown = sampleClass(9);
  EXPECT_EQ(factory3->createInstance(unknown.cid, FUnknown::iid.bytes, &obj), kNoInterface);
  EXPECT_EQ(obj, nullptr);

  auto host = varnolith::testing::makeHostObject<varnolith::testing::HostApplication>();
  EXPECT_EQ(factory3->setHostContext(host.get()), kResultOk);
  // setHostContext adds one reference to the host beside the test's own.
  EXPECT_EQ(host->refCount(), 2u);
  // Both pointers must go before the factory is destroyed and drops the host, bringing the count
  // back to 1.
  factory3.reset();
  factory.reset();
  EXPECT_EQ(host->refCount(), 1u);
}

TEST(ParameterTest, ConversionsAndStrings) {
  RangeParameter gain(u"Gain", 1, u"dB", -90.0, 12.0, 0.0, 0);
  // (0 - -90) / (12 - -90) = 90/102 = 15/17; the second check asks for that exact double.
  EXPECT_DOUBLE_EQ(gain.getInfo().defaultNormalizedValue, 15.0 / 17.0);
  EXPECT_EQ(gain.getInfo().defaultNormalizedValue, 15.0 / 17.0);
  String128 text{};
  // With step count 0 the text has four decimals; 0.0 and 1.0 map to the ends -90 and 12.
  gain.toString(0.0, text);
  EXPECT_EQ(std::u16string(text), u"-90.0000");
  gain.toString(1.0, text);
  EXPECT_EQ(std::u16string(text), u"12.0000");
  double value = -1.0;
  // Leading blanks are skipped: 6 gives (6 + 90) / 102 = 96/102.
  ASSERT_TRUE(gain.fromString(u"  6", value));
  EXPECT_DOUBLE_EQ(value, 96.0 / 102.0);
  // Text after the number is ignored, and 500 lies above the maximum, so the value clamps to 1.0.
  ASSERT_TRUE(gain.fromString(u"500 dB", value));
  EXPECT_DOUBLE_EQ(value, 1.0);
  EXPECT_FALSE(gain.fromString(u"On", value));

  // Range 1 to 64 in 63 steps with default 8 gives (8 - 1) / 63 = 1/9, and toPlain maps 1/9 back
  // to exactly 8.
  RangeParameter strips(u"Strips", 0, nullptr, 1.0, 64.0, 8.0, 63);
  EXPECT_EQ(strips.getInfo().defaultNormalizedValue, 1.0 / 9.0);
  EXPECT_EQ(strips.toPlain(1.0 / 9.0), 8.0);
  EXPECT_EQ(strips.toPlain(1.0), 64.0);
  EXPECT_EQ(strips.toPlain(0.0), 1.0);
  // A stepped value prints with no decimals.
  strips.toString(1.0, text);
  EXPECT_EQ(std::u16string(text), u"64");
  ASSERT_TRUE(strips.fromString(u"8", value));
  EXPECT_EQ(value, 1.0 / 9.0);

  Parameter toggle(u"Toggle", 2, nullptr, 0.0, 1);
  // The toggle reads On only above one half: 0.5 is still Off.
  toggle.toString(0.5, text);
  EXPECT_EQ(std::u16string(text), u"Off");
  toggle.toString(0.50001, text);
  EXPECT_EQ(std::u16string(text), u"On");
  EXPECT_EQ(toggle.toPlain(0.3), 0.3);
  // Values outside 0 to 1 are clamped and still reported as accepted.
  EXPECT_TRUE(toggle.setNormalized(7.0));
  EXPECT_EQ(toggle.getNormalized(), 1.0);
  EXPECT_TRUE(toggle.setNormalized(-7.0));
  EXPECT_EQ(toggle.getNormalized(), 0.0);
}

TEST(ParameterContainerTest, LookupByIdAndIndex) {
  ParameterContainer container;
  // Index order follows insertion, not id: index 1 holds id 3.
  ASSERT_NE(container.addParameter(std::make_unique<Parameter>(u"A", 5)), nullptr);
  ASSERT_NE(container.addParameter(std::make_unique<Parameter>(u"B", 3)), nullptr);
  // A second parameter with id 5 is refused with nullptr and the count stays 2.
  EXPECT_EQ(container.addParameter(std::make_unique<Parameter>(u"C", 5)), nullptr);
  EXPECT_EQ(container.getParameterCount(), 2);
  EXPECT_EQ(container.getParameterByIndex(1)->getInfo().id, 3u);
  EXPECT_EQ(container.getParameter(5)->getInfo().id, 5u);
  EXPECT_EQ(container.getParameter(4), nullptr);
  EXPECT_EQ(container.getParameterByIndex(2), nullptr);
  EXPECT_EQ(container.getParameterByIndex(-1), nullptr);
  container.removeAll();
  EXPECT_EQ(container.getParameterCount(), 0);
}

class BareEffect : public SingleComponentEffect {
 public:
  // The test calls this after initialize; after terminate the input bus count reads 0 again.
  void build() {
    addAudioInput(u"In", SpeakerArr::kStereo);
    addAudioOutput(u"Out", SpeakerArr::kMono, kAux, 0);
    addEventOutput(u"Events", 1);
  }
};

// One object must answer every interface asked for here, and the FUnknown reached from two of them
// must be the same pointer.
TEST(SingleComponentEffectTest, AnswersEveryInterfaceFromOneObjectWithItsDefaults) {
  auto effect = IPtr<BareEffect>::adopt(new BareEffect());
  FUnknown* unknown = static_cast<IComponent*>(effect.get());
  auto component = queryInterfacePtr<IComponent>(unknown);
  auto processor = queryInterfacePtr<IAudioProcessor>(unknown);
  auto controller = queryInterfacePtr<IEditController>(unknown);
  auto controller2 = queryInterfacePtr<IEditController2>(unknown);
  auto units = queryInterfacePtr<IUnitInfo>(unknown);
  auto connection = queryInterfacePtr<IConnectionPoint>(unknown);
  auto requirements = queryInterfacePtr<IProcessContextRequirements>(unknown);
  auto base = queryInterfacePtr<IPluginBase>(unknown);
  ASSERT_TRUE(component && processor && controller && controller2 && units && connection && requirements && base);
  auto identity1 = queryInterfacePtr<FUnknown>(processor.get());
  auto identity2 = queryInterfacePtr<FUnknown>(controller.get());
  EXPECT_EQ(identity1.get(), identity2.get());
  EXPECT_FALSE(queryInterfacePtr<IPlugView>(unknown));

  auto host = varnolith::testing::makeHostObject<varnolith::testing::HostApplication>();
  EXPECT_EQ(base->initialize(host.get()), kResultOk);
  // A second initialize without terminate in between is refused.
  EXPECT_EQ(base->initialize(host.get()), kResultFalse);
  effect->build();

  TUID cid{};
  // The base class answers defaults for what a subclass may add: kNotImplemented, zero latency and
  // tail, kResultFalse for help and about box, no units, no program lists and no view.
  EXPECT_EQ(component->getControllerClassId(cid), kNotImplemented);
  EXPECT_EQ(component->setIoMode(0), kNotImplemented);
  RoutingInfo in{}, out{};
  EXPECT_EQ(component->getRoutingInfo(in, out), kNotImplemented);
  auto stream = varnolith::testing::makeHostObject<varnolith::testing::MemoryStream>();
  EXPECT_EQ(component->setState(stream.get()), kNotImplemented);
  EXPECT_EQ(component->getState(stream.get()), kNotImplemented);
  EXPECT_EQ(controller->setState(stream.get()), kNotImplemented);
  EXPECT_EQ(controller->getState(stream.get()), kNotImplemented);
  EXPECT_EQ(processor->getLatencySamples(), 0u);
  EXPECT_EQ(processor->getTailSamples(), 0u);
  EXPECT_EQ(controller2->openHelp(0), kResultFalse);
  EXPECT_EQ(controller2->openAboutBox(0), kResultFalse);
  EXPECT_EQ(units->getUnitCount(), 0);
  EXPECT_EQ(units->getProgramListCount(), 0);
  UnitInfo unit{};
  EXPECT_EQ(units->getUnitInfo(0, unit), kResultFalse);
  EXPECT_EQ(controller->createView("editor"), nullptr);

  EXPECT_EQ(component->getBusCount(kAudio, kInput), 1);
  EXPECT_EQ(component->getBusCount(kEvent, kOutput), 1);
  EXPECT_EQ(component->getBusCount(kEvent, kInput), 0);
  BusInfo info{};
  ASSERT_EQ(component->getBusInfo(kAudio, kOutput, 0, info), kResultOk);
  EXPECT_EQ(info.channelCount, 1);
  EXPECT_EQ(info.busType, kAux);
  EXPECT_EQ(std::u16string(info.name), u"Out");
  // Index 1 is past the only output, -1 is negative and 7 names no media type; each is an invalid
  // argument.
  EXPECT_EQ(component->getBusInfo(kAudio, kOutput, 1, info), kInvalidArgument);
  EXPECT_EQ(component->getBusInfo(kAudio, kOutput, -1, info), kInvalidArgument);
  EXPECT_EQ(component->getBusInfo(7, kOutput, 0, info), kInvalidArgument);
  // Activating a missing bus fails, while activating the existing output marks it active.
  EXPECT_EQ(component->activateBus(kAudio, kInput, 3, 1), kInvalidArgument);
  EXPECT_EQ(component->activateBus(kAudio, kOutput, 0, 1), kResultOk);
  EXPECT_TRUE(effect->audioBuses(kOutput).at(0)->isActive());

  EXPECT_EQ(connection->connect(nullptr), kInvalidArgument);
  EXPECT_EQ(base->terminate(), kResultOk);
  // terminate removes the buses and releases the host, leaving only the test's reference, and a
  // later initialize is accepted again.
  EXPECT_EQ(component->getBusCount(kAudio, kInput), 0);
  EXPECT_EQ(host->refCount(), 1u);
  EXPECT_EQ(base->initialize(host.get()), kResultOk);
}

TEST(Utf, ConversionsRejectInvalidUtf8AndReplaceLoneSurrogates) {
  std::u16string out;
  // A two-byte and a four-byte sequence become one code unit and a surrogate pair.
  EXPECT_TRUE(utf8ToUtf16("C:/Audio/\xC3\xA9\xF0\x9F\x8E\xB5.wav", out));
  EXPECT_EQ(out, u"C:/Audio/\u00e9\U0001F3B5.wav");
  // Each of these byte strings must make the conversion return false; the text is streamed so a
  // failure shows which one.
  const char* invalid[] = {"\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xC3", "\xFF"};
  for (const char* text : invalid) EXPECT_FALSE(utf8ToUtf16(text, out)) << text;
  EXPECT_EQ(utf16ToUtf8(u"a\u00e9\U0001F3B5"), "a\xC3\xA9\xF0\x9F\x8E\xB5");
  // An unpaired surrogate between two letters becomes one three-byte sequence while the letters
  // survive, and the conversion still returns text.
  const char16_t lone[] = {u'a', 0xD800, u'b', 0};
  EXPECT_EQ(utf16ToUtf8(lone), "a\xEF\xBF\xBD" "b");
}

}  // namespace
