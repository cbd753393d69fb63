#pragma once

// A capability whose values are a list of single items: integers, booleans, fixed-point
// numbers, texts. One mechanism for all of them: the current list (narrowed by the
// application) and the default list (as created), the current and default index, the answers
// to the get messages and MSG_SET from an application's one-value or enumeration. What differs
// between the kinds of items is said by their traits (container_int.h, container_bool.h,
// container_fix32.h, container_string.h): how an item is kept, compared, read and written,
// which item types an application may send, and the quirks applications have seen of us.

#include "caps/container.h"

#include <string>
#include <type_traits>
#include <vector>

// How a kind of item is constructed: with the item type given (integers, texts), with its one
// item type (fixed-point numbers), or as a boolean (no get type to choose: an enumeration).
enum class ListConstruction { GivenItemType, OwnItemType, Boolean };

// What MSG_SET does with an application's container of an item type the capability does not
// take: refuse it with TWCC_CAPBADOPERATION or TWCC_BADVALUE, or accept it and change nothing
// (some applications send integers to fixed-point and boolean capabilities).
enum class ForeignItems { RefusedAsBadOperation, RefusedAsBadValue, IgnoredWithoutChange };

template <class Traits>
class CTWAINContainerList : public CTWAINContainer {
public:
    // What the data source reads and writes (`bool` for booleans), and what the lists keep.
    using Value = typename Traits::Value;
    using Stored = typename Traits::Stored;

    template <class T = Traits, std::enable_if_t<T::kConstruction == ListConstruction::GivenItemType, int> = 0>
    CTWAINContainerList(TW_UINT16 capabilityId, TW_UINT16 itemType, TW_UINT16 getType,
                        TW_INT32 supportedMessages, TW_UINT16 getCurrentType = TWON_ONEVALUE,
                        TW_UINT16 getDefaultType = TWON_ONEVALUE)
        : CTWAINContainer(capabilityId, itemType, getType, supportedMessages, getCurrentType,
                          getDefaultType)
    {
    }
    template <class T = Traits, std::enable_if_t<T::kConstruction == ListConstruction::OwnItemType, int> = 0>
    CTWAINContainerList(TW_UINT16 capabilityId, TW_UINT16 getType, TW_INT32 supportedMessages,
                        TW_UINT16 getCurrentType = TWON_ONEVALUE,
                        TW_UINT16 getDefaultType = TWON_ONEVALUE)
        : CTWAINContainer(capabilityId, T::kItemType, getType, supportedMessages, getCurrentType,
                          getDefaultType)
    {
    }
    // MSG_GET answers the enumeration of the allowed values to a TWAIN 2 application (DF_APP2
    // in its identity) and the one-value of the current value to any other.
    template <class T = Traits, std::enable_if_t<T::kConstruction == ListConstruction::Boolean, int> = 0>
    CTWAINContainerList(TW_UINT16 capabilityId, bool twain2Application, TW_INT32 supportedMessages)
        : CTWAINContainer(capabilityId, T::kItemType, TWON_ENUMERATION, supportedMessages,
                          TWON_ONEVALUE, TWON_ONEVALUE),
          oneValueToOlderApplications_(!twain2Application)
    {
    }
    ~CTWAINContainerList() override;

    TW_UINT16 containerTypeFor(TW_UINT16 msg) const override;
    TW_HANDLE buildContainer(TW_UINT16 msg) override;
    TW_INT16 applySet(pTW_CAPABILITY capability, TW_INT16& condition) override;
    bool reset() override;
    bool acceptsItemType(TW_UINT16 itemType) const override;
    std::size_t itemCapacity() const override { return default_.size(); }

    // Appends to both lists; the first value, or one marked default, becomes current and default.
    bool addValue(const Value& value, bool isDefault = false);
    // False when the index lies outside the list (integers: or the capability has no
    // TWQC_GETCURRENT).
    bool currentValue(Value& out) const;
    // False when the index lies outside the list (integers: without TWQC_GETDEFAULT, true with
    // `out` untouched).
    bool defaultValue(Value& out) const;
    // Used by the data source itself: a one-value capability takes any value as its only one;
    // otherwise the value must be in the current list (booleans: the first with its truth).
    bool setCurrentValue(const Value& value);
    TW_INT32 defaultPositionInCurrent() const;
    // Offers `value` again after the application narrowed the list: appended to the current
    // list only (the default list never changes).
    void appendToCurrentList(const Value& value) { current_.push_back(Traits::keep(value)); }
    const std::vector<Stored>& currentList() const { return current_; }
    const std::vector<Stored>& defaultList() const { return default_; }
    // Bytes of one item in a container.
    TW_UINT32 elementSize() const { return itemSizeOf(itemType_); }

private:
    bool oneValueToOlderApplications_ = false;
    std::vector<Stored> current_;
    std::vector<Stored> default_;
};

// ---- The kinds of items ----------------------------------------------------------------------
// Each says: Value and Stored; kConstruction (and kItemType for its one type); kSpareHeaderByte,
// whether the arrays and enumerations it builds are allotted one byte more than their header
// and items (applications have seen them so); kGatedByMessages, whether currentValue and
// defaultValue answer only as TWQC_GETCURRENT and TWQC_GETDEFAULT allow; kForeignInOneValue and
// kForeignInList, what MSG_SET does with other item types; and the functions
//   accepts(itemType, ownItemType)           the item types an application may send
//   same(a, b), sameInList(a, b)             equal values; in an application's enumeration
//   keep(value), give(stored)                Value to Stored and back
//   read(source, itemType, size)             an item of an application's container
//   write(destination, itemType, size, v)    an item of a list we build
//   oneValueBytes(size), writeOneValue(destination, itemType, size, v)   our one-value answer

// Integers of the 8-, 16- and 32-bit item types (and TWTY_BOOL), kept as signed 32-bit.
struct IntegerItems {
    using Value = std::int32_t;
    using Stored = std::int32_t;
    static constexpr ListConstruction kConstruction = ListConstruction::GivenItemType;
    static constexpr bool kSpareHeaderByte = true;
    static constexpr bool kGatedByMessages = true;
    static constexpr ForeignItems kForeignInOneValue = ForeignItems::RefusedAsBadOperation;
    static constexpr ForeignItems kForeignInList = ForeignItems::RefusedAsBadOperation;
    static bool accepts(TW_UINT16 itemType, TW_UINT16) { return itemType <= TWTY_BOOL; }
    static bool same(Stored a, Stored b) { return a == b; }
    static bool sameInList(Stored a, Stored b) { return a == b; }
    static Stored keep(Value v) { return v; }
    static Value give(Stored v) { return v; }
    static Stored read(const TW_UINT8* source, TW_UINT16 itemType, TW_UINT32);
    static void write(TW_UINT8* destination, TW_UINT16 itemType, TW_UINT32, Stored value);
    static TW_UINT32 oneValueBytes(TW_UINT32) { return sizeof(TW_ONEVALUE); }
    // The whole 32-bit field carries the value, whatever the item size.
    static void writeOneValue(TW_UINT8* destination, TW_UINT16, TW_UINT32, Stored value);
};

// Booleans, kept as 0 and 1. Values are equal by their truth.
struct BooleanItems {
    using Value = bool;
    using Stored = std::int32_t;
    static constexpr ListConstruction kConstruction = ListConstruction::Boolean;
    static constexpr TW_UINT16 kItemType = TWTY_BOOL;
    static constexpr bool kSpareHeaderByte = true;
    static constexpr bool kGatedByMessages = false;
    static constexpr ForeignItems kForeignInOneValue = ForeignItems::IgnoredWithoutChange;
    static constexpr ForeignItems kForeignInList = ForeignItems::RefusedAsBadValue;
    static bool accepts(TW_UINT16 itemType, TW_UINT16) { return itemType == TWTY_BOOL; }
    static bool same(Stored a, Stored b) { return (a != 0) == (b != 0); }
    static bool sameInList(Stored a, Stored b) { return same(a, b); }
    static Stored keep(Value v) { return v ? 1 : 0; }
    static Value give(Stored v) { return v != 0; }
    static Stored read(const TW_UINT8* source, TW_UINT16, TW_UINT32);
    static void write(TW_UINT8* destination, TW_UINT16, TW_UINT32, Stored value);
    static TW_UINT32 oneValueBytes(TW_UINT32) { return sizeof(TW_ONEVALUE); }
    static void writeOneValue(TW_UINT8* destination, TW_UINT16, TW_UINT32, Stored value);
};

// Fixed-point numbers, kept as floats. Values match within 1/65536, the resolution of
// TW_FIX32, except in an application's enumeration, which must repeat our values exactly.
struct Fix32Items {
    using Value = float;
    using Stored = float;
    static constexpr ListConstruction kConstruction = ListConstruction::OwnItemType;
    static constexpr TW_UINT16 kItemType = TWTY_FIX32;
    static constexpr bool kSpareHeaderByte = false;
    static constexpr bool kGatedByMessages = false;
    static constexpr ForeignItems kForeignInOneValue = ForeignItems::IgnoredWithoutChange;
    static constexpr ForeignItems kForeignInList = ForeignItems::RefusedAsBadOperation;
    static bool accepts(TW_UINT16 itemType, TW_UINT16) { return itemType == TWTY_FIX32; }
    static bool same(Stored a, Stored b);
    static bool sameInList(Stored a, Stored b) { return a == b; }
    static Stored keep(Value v) { return v; }
    static Value give(Stored v) { return v; }
    static Stored read(const TW_UINT8* source, TW_UINT16, TW_UINT32);
    static void write(TW_UINT8* destination, TW_UINT16, TW_UINT32, Stored value);
    static TW_UINT32 oneValueBytes(TW_UINT32) { return sizeof(TW_ONEVALUE); }
    static void writeOneValue(TW_UINT8* destination, TW_UINT16, TW_UINT32, Stored value)
    {
        write(destination, TWTY_FIX32, 4, value);
    }
};

// Texts of one TWTY_STR* type. Texts are sent zero-filled to the type's size; a text of
// exactly that size has no terminator in the container.
struct TextItems {
    using Value = std::string;
    using Stored = std::string;
    static constexpr ListConstruction kConstruction = ListConstruction::GivenItemType;
    static constexpr bool kSpareHeaderByte = true;
    static constexpr bool kGatedByMessages = false;
    static constexpr ForeignItems kForeignInOneValue = ForeignItems::RefusedAsBadOperation;
    static constexpr ForeignItems kForeignInList = ForeignItems::RefusedAsBadOperation;
    static bool accepts(TW_UINT16 itemType, TW_UINT16 ownItemType) { return itemType == ownItemType; }
    static bool same(const Stored& a, const Stored& b) { return a == b; }
    static bool sameInList(const Stored& a, const Stored& b) { return a == b; }
    static const Stored& keep(const Value& v) { return v; }
    static const Value& give(const Stored& v) { return v; }
    static Stored read(const TW_UINT8* source, TW_UINT16, TW_UINT32 size);
    static void write(TW_UINT8* destination, TW_UINT16, TW_UINT32 size, const Stored& value);
    static TW_UINT32 oneValueBytes(TW_UINT32 size) { return size + 2; }
    static void writeOneValue(TW_UINT8* destination, TW_UINT16 itemType, TW_UINT32 size, const Stored& value)
    {
        write(destination, itemType, size, value);
    }
};

// The four are built once, in container_list.cpp.
extern template class CTWAINContainerList<IntegerItems>;
extern template class CTWAINContainerList<BooleanItems>;
extern template class CTWAINContainerList<Fix32Items>;
extern template class CTWAINContainerList<TextItems>;
