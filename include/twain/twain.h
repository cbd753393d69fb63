/*
 * Defines the binary vocabulary that an application, the data source manager and a data source
 * share: packed records, function-pointer types and numeric codes. A call names an operation by a
 * DG, DAT and MSG triple, and its last argument is an untyped pointer to the record that the DAT
 * value implies, so the compiler can't catch a mismatch. Capability values travel one level
 * deeper: TW_CAPABILITY holds a handle to a container record, whose ItemType says how its items
 * are read. Results come back as a TWRC_ code, with details in a TWCC_ code inside TW_STATUS. The
 * records cross library boundaries as raw memory, so field order, widths and packing are part of
 * the contract, and the assertions at the end compare them with fixed numbers while compiling.
 */
#pragma once

// The TWAIN 2.4 records, constants and entry-point types, as the data source, the DSM and the
// applications on this system exchange them.
//
// Layout: every record uses 2-byte packing. The integer types have fixed widths (TW_UINT32 is
// 4 bytes on every platform, never `long`); only pointers and handles differ in size between
// 32-bit Windows (4 bytes) and Linux x86_64 (8 bytes). The static_asserts at the end pin the
// record sizes and field offsets that real applications and DSMs use on both platforms: change
// nothing here without them passing.
//
// Calling convention: the DSM, the data source and the callbacks use __stdcall on 32-bit
// Windows and the default C convention elsewhere (TW_CALLINGSTYLE).

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
// On 32-bit x86 the called function removes the arguments from the stack under __stdcall. A caller
// and a callee that disagree on this leave the stack pointer wrong after the call, so a function
// whose address is handed over as an entry point or callback must carry this macro too. 64-bit
// Windows compilers accept the keyword and ignore it.
#define TW_CALLINGSTYLE __stdcall
#else
#define TW_CALLINGSTYLE
#endif

// Marks a library's exported TWAIN entry point. On Windows the export goes through a .def file
// (undecorated name), so the attribute is only needed for the ELF visibility.
#if defined(__GNUC__) || defined(__clang__)
#define TW_EXPORT __attribute__((visibility("default")))
#else
#define TW_EXPORT
#endif

// ---- Basic types ----------------------------------------------------------------------------

typedef signed char TW_INT8;
typedef std::int16_t TW_INT16;
typedef std::int32_t TW_INT32;
typedef std::uint8_t TW_UINT8;
typedef std::uint16_t TW_UINT16;
typedef std::uint32_t TW_UINT32;
// Two bytes wide, unlike the one-byte C++ bool on common compilers. Replacing it by bool would
// move the fields behind it, such as TW_IMAGEINFO.PixelType.
typedef std::uint16_t TW_BOOL;
// An integer as wide as a pointer: 4 bytes on 32-bit systems, 8 on 64-bit ones. Records that
// contain it therefore change size with the platform.
typedef std::uintptr_t TW_UINTPTR;
typedef void* TW_MEMREF;
// The same C++ type as TW_MEMREF, so the compiler accepts one for the other. A handle still has to
// be turned into an address by the matching lock function before its memory is read or written.
typedef void* TW_HANDLE;

// 34 bytes: 32 characters, the terminating zero and one spare byte that keeps the size even. In an
// enumeration or array of strings each item takes the full 34 bytes, however short its text is, so
// item 2 starts 68 bytes after item 0.
typedef char TW_STR32[34];
typedef char TW_STR64[66];
typedef char TW_STR128[130];
// Breaks the pattern of the other string types: 255 characters and the zero already make an even
// 256, so there is no spare byte. A size computed as "length + 2" would be wrong here.
typedef char TW_STR255[256];
typedef char TW_STR1024[1026];
// Counts 16-bit units, not bytes: one item takes 1024 bytes.
typedef TW_UINT16 TW_UNI512[512];

typedef TW_UINT8* pTW_UINT8;
typedef TW_UINT16* pTW_UINT16;
typedef TW_UINT32* pTW_UINT32;
typedef TW_INT32* pTW_INT32;
typedef TW_BOOL* pTW_BOOL;
typedef TW_HANDLE* pTW_HANDLE;
// A plain char pointer, which does not carry the length of the text field. sizeof on it gives the
// size of a pointer, so take the bound for a copy from TW_STR32 itself.
typedef char* pTW_STR32;
typedef char* pTW_STR255;

#pragma pack(push, 2)

// ---- Records --------------------------------------------------------------------------------

// Fixed-point number: Whole + Frac / 65536.
typedef struct {
    // Whole carries the sign and Frac is added to it, also for negative numbers. 8.5 is Whole 8,
    // Frac 32768, while -1.25 is Whole -2, Frac 49152, because -2 + 0.75 = -1.25. Converting a
    // negative number by truncating toward zero gives the wrong Whole.
    TW_INT16 Whole;
    TW_UINT16 Frac;
} TW_FIX32, *pTW_FIX32;

typedef struct {
    // The four values are edges, not a position with a size: the width is Right - Left and the
    // height is Bottom - Top. They carry no unit of their own; the current ICAP_UNITS value gives
    // it. A US Letter page in inches runs from 0, 0 to 8.5, 11.
    TW_FIX32 Left;
    TW_FIX32 Top;
    TW_FIX32 Right;
    TW_FIX32 Bottom;
} TW_FRAME, *pTW_FRAME;

typedef struct {
    TW_UINT16 MajorNum;
    TW_UINT16 MinorNum;
    TW_UINT16 Language;
    TW_UINT16 Country;
    TW_STR32 Info;
} TW_VERSION, *pTW_VERSION;

typedef struct {
    // The DSM assigns this number when it opens the application or the source, and later calls
    // recognise the partner by it. Keep the identity record that was filled in by the open call
    // rather than building a new one.
    TW_UINT32 Id;
    TW_VERSION Version;
    TW_UINT16 ProtocolMajor;
    TW_UINT16 ProtocolMinor;
    // A bit set that mixes DG_ groups in the low 16 bits with DF_ feature flags above them. It
    // starts at offset 50, which is not a multiple of 4; natural alignment would move it to 52 and
    // shift the three names behind it.
    TW_UINT32 SupportedGroups;
    TW_STR32 Manufacturer;
    TW_STR32 ProductFamily;
    TW_STR32 ProductName;
} TW_IDENTITY, *pTW_IDENTITY;

typedef struct {
    TW_UINT16 Cap;
    // A TWON_ value that says which container record the memory behind hContainer holds. Check it
    // before casting the locked pointer, since a TW_RANGE and a TW_ENUMERATION both start with an
    // ItemType and look alike at first.
    TW_UINT16 ConType;
    TW_HANDLE hContainer;
} TW_CAPABILITY, *pTW_CAPABILITY;

// The containers. Item holds any item type up to 32 bits; ItemList is the first of NumItems
// items, each of the size of ItemType.
typedef struct {
    TW_UINT16 ItemType;
    // Items narrower than 32 bits share this slot, so convert through the type that ItemType
    // names. A TWTY_INT16 of -1 may arrive as 0x0000FFFF or 0xFFFFFFFF; narrowing to TW_INT16
    // gives -1 in both cases, whereas reading the whole slot as a number gives two different
    // values.
    TW_UINT32 Item;
} TW_ONEVALUE, *pTW_ONEVALUE;

typedef struct {
    TW_UINT16 ItemType;
    TW_UINT32 NumItems;
    // A zero-based position in ItemList, not the value itself, and the same holds for
    // DefaultIndex. Check that it is below NumItems before using it; with NumItems 0 no index is
    // valid.
    TW_UINT32 CurrentIndex;
    TW_UINT32 DefaultIndex;
    // Declared with one byte but used as a variable-length tail. The bytes needed are the offset
    // of ItemList plus NumItems times the item size: three TW_UINT16 items take 14 + 3 * 2 = 20.
    // Don't start from sizeof(TW_ENUMERATION), which is 16 because it counts the one declared byte
    // and a padding byte.
    TW_UINT8 ItemList[1];
} TW_ENUMERATION, *pTW_ENUMERATION;

typedef struct {
    TW_UINT16 ItemType;
    TW_UINT32 NumItems;
    // The same variable tail as in TW_ENUMERATION, but at offset 6 because an array has no current
    // or default index. Four TW_UINT16 items need 6 + 4 * 2 = 14 bytes.
    TW_UINT8 ItemList[1];
} TW_ARRAY, *pTW_ARRAY;

typedef struct {
    TW_UINT16 ItemType;
    // The five values are 32-bit slots whatever the ItemType is. For TWTY_FIX32 a slot holds the
    // bytes of a TW_FIX32, not a number to calculate with: on a little-endian machine 1.5 is
    // stored as 0x80000001, so convert the slots before comparing or stepping through them.
    TW_UINT32 MinValue;
    TW_UINT32 MaxValue;
    // The permitted values are MinValue plus whole multiples of this step, up to MaxValue. With
    // 50, 600 and a step of 50 that makes twelve values. A step of 0 would make a loop over the
    // range endless, and a division by it fail.
    TW_UINT32 StepSize;
    TW_UINT32 DefaultValue;
    TW_UINT32 CurrentValue;
} TW_RANGE, *pTW_RANGE;

// A one-value whose item is a frame (18 bytes) or a string of the given type.
typedef struct {
    TW_UINT16 ItemType;
    // Starts at offset 2, exactly where TW_ONEVALUE has its Item, so the ItemType can be read
    // through either record. The 16-byte frame doesn't fit the 4-byte slot of TW_ONEVALUE, and
    // memory allocated for that record is 12 bytes too short.
    TW_FRAME Item;
} TW_ONEVALUE_FRAME, *pTW_ONEVALUE_FRAME;

typedef struct {
    TW_UINT16 ItemType;
    // Occupies the same four bytes as TW_ONEVALUE.Item, so a container allocated as either record
    // can be read as the other. It saves copying the fixed-point parts through an integer.
    TW_FIX32 Item;
} TW_ONEVALUE_FIX32, *pTW_ONEVALUE_FIX32;

typedef struct {
    TW_BOOL ShowUI;
    TW_BOOL ModalUI;
    TW_HANDLE hParent;
} TW_USERINTERFACE, *pTW_USERINTERFACE;

typedef struct {
    TW_FIX32 XResolution;
    TW_FIX32 YResolution;
    TW_INT32 ImageWidth;
    TW_INT32 ImageLength;
    TW_INT16 SamplesPerPixel;
    // Eight slots are present whatever the pixel type is, which puts BitsPerPixel at 18 + 8 * 2 =
    // 34. The first SamplesPerPixel slots count: for 24-bit RGB there are three samples of 8 bits,
    // and BitsPerPixel is their sum, 24.
    TW_INT16 BitsPerSample[8];
    TW_INT16 BitsPerPixel;
    TW_BOOL Planar;
    TW_INT16 PixelType;
    TW_UINT16 Compression;
} TW_IMAGEINFO, *pTW_IMAGEINFO;

typedef struct {
    TW_FRAME Frame;
    TW_UINT32 DocumentNumber;
    TW_UINT32 PageNumber;
    TW_UINT32 FrameNumber;
} TW_IMAGELAYOUT, *pTW_IMAGELAYOUT;

typedef struct {
    // Combines one owner flag with one flag for the kind of reference. TWMF_APPOWNS | TWMF_POINTER
    // is 0x0009 and means that TheMem can be used directly; with TWMF_HANDLE it must be locked
    // first. The owner flag tells which side has to free the memory.
    TW_UINT32 Flags;
    TW_UINT32 Length;
    TW_MEMREF TheMem;
} TW_MEMORY, *pTW_MEMORY;

typedef struct {
    TW_UINT16 Compression;
    // The distance from one row to the next, padding included, so step through the buffer with it
    // rather than with a width computed from Columns. An RGB strip 850 pixels wide holds 2550
    // bytes of pixels per row, and 2552 when rows are padded to a multiple of 4.
    TW_UINT32 BytesPerRow;
    TW_UINT32 Columns;
    TW_UINT32 Rows;
    TW_UINT32 XOffset;
    TW_UINT32 YOffset;
    // The amount of data present in the buffer, as opposed to Memory.Length, the room there is.
    // For 64 uncompressed rows of 2552 bytes it is 163328. For compressed data it can't be derived
    // from Rows and BytesPerRow.
    TW_UINT32 BytesWritten;
    // Embedded by value, not referenced. Its pointer is what makes the record 26 + 12 = 38 bytes
    // on 32-bit Windows and 26 + 16 = 42 on 64-bit systems.
    TW_MEMORY Memory;
} TW_IMAGEMEMXFER, *pTW_IMAGEMEMXFER;

typedef struct {
    // The source reports the limits and the application allocates the buffer, so the size chosen
    // must lie between MinBufSize and MaxBufSize.
    TW_UINT32 MinBufSize;
    TW_UINT32 MaxBufSize;
    TW_UINT32 Preferred;
} TW_SETUPMEMXFER, *pTW_SETUPMEMXFER;

typedef struct {
    TW_STR255 FileName;
    TW_UINT16 Format;
    TW_INT16 VRefNum;
} TW_SETUPFILEXFER, *pTW_SETUPFILEXFER;

typedef struct {
    // Unsigned, and 0xFFFF stands for "more images, number unknown", the -1 of the standard.
    // Compare it with 0 to see whether another transfer follows; using it as a loop count would
    // ask for 65535 images.
    TW_UINT16 Count;
    union {
        // Both names refer to the same four bytes, so setting Reserved to 0 after EOJ erases the
        // job-control result. The pair lies at offset 2; natural alignment would put it at 4 and
        // make the record 8 bytes instead of 6.
        TW_UINT32 EOJ;
        TW_UINT32 Reserved;
    };
} TW_PENDINGXFERS, *pTW_PENDINGXFERS;

typedef struct {
    TW_MEMREF pEvent;
    TW_UINT16 TWMessage;
} TW_EVENT, *pTW_EVENT;

typedef struct {
    TW_UINT16 ConditionCode;
    union {
        // Shares its bytes with Reserved: clear the record first and write Data last.
        TW_UINT16 Data;
        TW_UINT16 Reserved;
    };
} TW_STATUS, *pTW_STATUS;

// The text of a status (TWAIN 2.1): the application passes the TW_STATUS it read; the source
// allocates UTF8string (Size bytes, the terminating zero included) and the application frees it.
typedef struct {
    TW_STATUS Status;
    TW_UINT32 Size;
    TW_HANDLE UTF8string;
} TW_STATUSUTF8, *pTW_STATUSUTF8;

typedef struct {
    // The handle doesn't tell how many bytes are valid, so this length must travel with it.
    // Allocated blocks may be larger than requested, which makes the block size no substitute.
    TW_UINT32 InfoLength;
    TW_HANDLE hData;
} TW_CUSTOMDSDATA, *pTW_CUSTOMDSDATA;

typedef struct {
    TW_MEMREF CallBackProc;
    // 32 bits on every platform, so a 64-bit pointer put here loses its upper half. Use it for an
    // index or an identifier, and TW_CALLBACK2 where the callback needs a pointer.
    TW_UINT32 RefCon;
    TW_INT16 Message;
} TW_CALLBACK, *pTW_CALLBACK;

typedef struct {
    TW_MEMREF CallBackProc;
    // Wide enough for a pointer. On 32-bit Windows this record is laid out exactly like
    // TW_CALLBACK, but on 64-bit systems Message moves from offset 12 to 16. Reading it there
    // through the older record would take part of RefCon for the message, so the DAT value must
    // decide which record is used.
    TW_UINTPTR RefCon;
    TW_INT16 Message;
} TW_CALLBACK2, *pTW_CALLBACK2;

typedef struct {
    TW_UINT8 Index;
    TW_UINT8 Channel1;
    TW_UINT8 Channel2;
    TW_UINT8 Channel3;
} TW_ELEMENT8, *pTW_ELEMENT8;

typedef struct {
    TW_UINT16 NumColors;
    TW_UINT16 PaletteType;
    // Space for 256 entries is present even when NumColors is smaller, so the record is 4 + 256 *
    // 4 = 1028 bytes. Entries from NumColors on carry no colour.
    TW_ELEMENT8 Colors[256];
} TW_PALETTE8, *pTW_PALETTE8;

typedef struct {
    // The first element of a table whose length the record doesn't state; it follows from the
    // number of levels per sample. For 8-bit samples there are 256 elements, or 1024 bytes, while
    // sizeof gives 4.
    TW_ELEMENT8 Response[1];
} TW_GRAYRESPONSE, *pTW_GRAYRESPONSE;

typedef struct {
    TW_ELEMENT8 Response[1];
} TW_RGBRESPONSE, *pTW_RGBRESPONSE;

typedef struct {
    TW_UINT16 InfoID;
    TW_UINT16 ItemType;
    TW_UINT16 NumItems;
    union {
        TW_UINT16 ReturnCode;
        TW_UINT16 CondCode;
    };
    // As wide as a pointer, so that it can hold either a small value or a handle to data that
    // doesn't fit. This makes one TW_INFO 12 bytes on 32-bit and 16 on 64-bit systems.
    TW_UINTPTR Item;
} TW_INFO, *pTW_INFO;

typedef struct {
    TW_UINT32 NumInfos;
    // One entry is declared, and NumInfos of them follow each other. Three entries on a 64-bit
    // system need 4 + 3 * 16 = 52 bytes; adding three entries to sizeof(TW_EXTIMAGEINFO) would
    // count the first one twice.
    TW_INFO Info[1];
} TW_EXTIMAGEINFO, *pTW_EXTIMAGEINFO;

typedef struct {
    TW_UINT32 Event;
    TW_STR255 DeviceName;
    TW_UINT32 BatteryMinutes;
    TW_INT16 BatteryPercentage;
    // The 16-bit percentage before it ends at offset 266, and the 2-byte packing lets this field
    // start there directly. No assertion below covers this record, so a changed field here would
    // compile without a message.
    TW_INT32 PowerSupply;
    TW_FIX32 XResolution;
    TW_FIX32 YResolution;
    TW_UINT32 FlashUsed2;
    TW_UINT32 AutomaticCapture;
    TW_UINT32 TimeBeforeFirstCapture;
    TW_UINT32 TimeBetweenCaptures;
} TW_DEVICEEVENT, *pTW_DEVICEEVENT;

typedef struct {
    TW_UINT16 ColorSpace;
    TW_UINT32 SubSampling;
    TW_UINT16 NumComponents;
    TW_UINT16 RestartFrequency;
    // For each of up to four colour components, the index of the entry in QuantTable that applies
    // to it. Components may share a table: 0, 1, 1 gives the first component its own table and the
    // next two a common one. HuffmanMap selects among the two DC and two AC tables in the same
    // way.
    TW_UINT16 QuantMap[4];
    TW_MEMORY QuantTable[4];
    TW_UINT16 HuffmanMap[4];
    TW_MEMORY HuffmanDC[2];
    TW_MEMORY HuffmanAC[2];
} TW_JPEGCOMPRESSION, *pTW_JPEGCOMPRESSION;

typedef struct {
    TW_MEMREF pCommand;
    TW_UINT32 CommandBytes;
    TW_INT32 Direction;
    TW_MEMREF pData;
    TW_UINT32 DataBytes;
    // Filled in by the source with the bytes really moved, which may be fewer than the DataBytes
    // offered.
    TW_UINT32 DataBytesXfered;
} TW_PASSTHRU, *pTW_PASSTHRU;

typedef struct {
    TW_STR255 Name;
    TW_UINT32 Reserved;
} TW_AUDIOINFO, *pTW_AUDIOINFO;

typedef struct {
    // Lets the receiver see how long the caller believes the record to be. The caller sets it to
    // sizeof(TW_METRICS), 12, before the call.
    TW_UINT32 SizeOf;
    TW_UINT32 ImageCount;
    TW_UINT32 SheetCount;
} TW_METRICS, *pTW_METRICS;

// ---- Entry points ---------------------------------------------------------------------------

// The DSM's entry point (also the application's callback): origin, destination, DG, DAT, MSG, data.
typedef TW_UINT16(TW_CALLINGSTYLE* DSMENTRYPROC)(pTW_IDENTITY, pTW_IDENTITY, TW_UINT32, TW_UINT16,
                                                 TW_UINT16, TW_MEMREF);
// A data source's entry point: origin (the application), DG, DAT, MSG, data.
typedef TW_UINT16(TW_CALLINGSTYLE* DSENTRYPROC)(pTW_IDENTITY, TW_UINT32, TW_UINT16, TW_UINT16,
                                                TW_MEMREF);
// Has the same parameters and result as DSMENTRYPROC and is therefore the same type for the
// compiler, which accepts either where the other is expected.
typedef TW_UINT16(TW_CALLINGSTYLE* TWAINCALLBACKPROC)(pTW_IDENTITY, pTW_IDENTITY, TW_UINT32,
                                                      TW_UINT16, TW_UINT16, TW_MEMREF);
// Takes a size in bytes and returns a handle, not an address. The order is allocate, lock, use the
// returned pointer, unlock, free; the pointer must not be used after the unlock. Memory that one
// side allocates and the other frees has to go through the same set of functions on both sides.
typedef TW_HANDLE(TW_CALLINGSTYLE* DSM_MEMALLOCATE)(TW_UINT32);
typedef void(TW_CALLINGSTYLE* DSM_MEMFREE)(TW_HANDLE);
typedef TW_MEMREF(TW_CALLINGSTYLE* DSM_MEMLOCK)(TW_HANDLE);
typedef void(TW_CALLINGSTYLE* DSM_MEMUNLOCK)(TW_HANDLE);

typedef struct {
    TW_UINT32 Size;
    // Starts at offset 4, so on 64-bit systems the five function pointers are not aligned to 8
    // bytes, and the record takes 4 + 5 * 8 = 44 bytes rather than 48. Copy a pointer out of the
    // record instead of taking the address of the field, which a normal pointer type would wrongly
    // assume to be aligned.
    DSMENTRYPROC DSM_Entry;
    DSM_MEMALLOCATE DSM_MemAllocate;
    DSM_MEMFREE DSM_MemFree;
    DSM_MEMLOCK DSM_MemLock;
    DSM_MEMUNLOCK DSM_MemUnlock;
} TW_ENTRYPOINT, *pTW_ENTRYPOINT;

#pragma pack(pop)

// ---- Container types (TWON_*) ---------------------------------------------------------------

#define TWON_ARRAY 3
#define TWON_ENUMERATION 4
#define TWON_ONEVALUE 5
#define TWON_RANGE 6
#define TWON_ICONID 962
#define TWON_DSMID 461
#define TWON_DSMCODEID 63
// The three "don't care" values differ in width. Use the one that matches the field, for example
// the 16-bit one for TW_CAPABILITY.ConType: 0xffffffff stored there becomes 0xffff and no longer
// equals the 32-bit constant.
#define TWON_DONTCARE8 0xff
#define TWON_DONTCARE16 0xffff
#define TWON_DONTCARE32 0xffffffff

// ---- Memory flags (TWMF_*) ------------------------------------------------------------------

#define TWMF_APPOWNS 0x0001
#define TWMF_DSMOWNS 0x0002
#define TWMF_DSOWNS 0x0004
#define TWMF_POINTER 0x0008
#define TWMF_HANDLE 0x0010

// ---- Item types (TWTY_*) --------------------------------------------------------------------

#define TWTY_INT8 0x0000
// The numbers are labels, not sizes. The space per item comes from the type they name: 2 bytes for
// TWTY_INT16, 16 for TWTY_FRAME and 34 for TWTY_STR32. Code that walks an ItemList needs that
// mapping and should refuse an ItemType it doesn't know, since it can't find the second item.
#define TWTY_INT16 0x0001
#define TWTY_INT32 0x0002
#define TWTY_UINT8 0x0003
#define TWTY_UINT16 0x0004
#define TWTY_UINT32 0x0005
#define TWTY_BOOL 0x0006
#define TWTY_FIX32 0x0007
#define TWTY_FRAME 0x0008
#define TWTY_STR32 0x0009
#define TWTY_STR64 0x000a
#define TWTY_STR128 0x000b
#define TWTY_STR255 0x000c
#define TWTY_STR1024 0x000d
#define TWTY_UNI512 0x000e
#define TWTY_HANDLE 0x000f

// ---- Data groups and feature flags (DG_*, DF_*) ---------------------------------------------

#define DG_CONTROL 0x0001
#define DG_IMAGE 0x0002
#define DG_AUDIO 0x0004
// The DF_ flags lie above the 16 bits of DG_MASK, so masking leaves the data groups: 0x10000003 &
// 0xFFFF is 0x0003, DG_CONTROL | DG_IMAGE. Comparing an unmasked SupportedGroups with a group
// fails as soon as a feature flag is set.
#define DF_DSM2 0x10000000
#define DF_APP2 0x20000000
#define DF_DS2 0x40000000
#define DG_MASK 0xFFFF

// ---- Data argument types (DAT_*) ------------------------------------------------------------

#define DAT_NULL 0x0000
#define DAT_CUSTOMBASE 0x8000
#define DAT_CAPABILITY 0x0001
#define DAT_EVENT 0x0002
#define DAT_IDENTITY 0x0003
#define DAT_PARENT 0x0004
#define DAT_PENDINGXFERS 0x0005
#define DAT_SETUPMEMXFER 0x0006
#define DAT_SETUPFILEXFER 0x0007
#define DAT_STATUS 0x0008
#define DAT_USERINTERFACE 0x0009
#define DAT_XFERGROUP 0x000a
#define DAT_CUSTOMDSDATA 0x000c
#define DAT_DEVICEEVENT 0x000d
#define DAT_FILESYSTEM 0x000e
#define DAT_PASSTHRU 0x000f
#define DAT_CALLBACK 0x0010
#define DAT_STATUSUTF8 0x0011
#define DAT_CALLBACK2 0x0012
#define DAT_METRICS 0x0013
#define DAT_TWAINDIRECT 0x0014
#define DAT_IMAGEINFO 0x0101
#define DAT_IMAGELAYOUT 0x0102
#define DAT_IMAGEMEMXFER 0x0103
#define DAT_IMAGENATIVEXFER 0x0104
#define DAT_IMAGEFILEXFER 0x0105
#define DAT_CIECOLOR 0x0106
#define DAT_GRAYRESPONSE 0x0107
#define DAT_RGBRESPONSE 0x0108
#define DAT_JPEGCOMPRESSION 0x0109
#define DAT_PALETTE8 0x010a
#define DAT_EXTIMAGEINFO 0x010b
#define DAT_FILTER 0x010c
#define DAT_AUDIOFILEXFER 0x0201
#define DAT_AUDIOINFO 0x0202
#define DAT_AUDIONATIVEXFER 0x0203
// From here the high byte no longer shows the data group: DAT_ICCPROFILE belongs to DG_IMAGE, but
// DAT_ENTRYPOINT, two numbers on, to DG_CONTROL. Dispatch on the group and the DAT value together
// instead of deriving one from the other.
#define DAT_ICCPROFILE 0x0401
#define DAT_IMAGEMEMFILEXFER 0x0402
#define DAT_ENTRYPOINT 0x0403

// ---- Messages (MSG_*) -----------------------------------------------------------------------

#define MSG_NULL 0x0000
#define MSG_CUSTOMBASE 0x8000
// Messages are plain numbers, not bits. MSG_GETDEFAULT (3) equals MSG_GET | MSG_GETCURRENT, so
// test them for equality and never with a mask.
#define MSG_GET 0x0001
#define MSG_GETCURRENT 0x0002
#define MSG_GETDEFAULT 0x0003
#define MSG_GETFIRST 0x0004
#define MSG_GETNEXT 0x0005
#define MSG_SET 0x0006
#define MSG_RESET 0x0007
#define MSG_QUERYSUPPORT 0x0008
#define MSG_GETHELP 0x0009
#define MSG_GETLABEL 0x000a
#define MSG_GETLABELENUM 0x000b
#define MSG_SETCONSTRAINT 0x000c
// These four go the opposite way to most messages: the source sends them to the application,
// through the callback or as TW_EVENT.TWMessage.
#define MSG_XFERREADY 0x0101
#define MSG_CLOSEDSREQ 0x0102
#define MSG_CLOSEDSOK 0x0103
#define MSG_DEVICEEVENT 0x0104
#define MSG_OPENDSM 0x0301
#define MSG_CLOSEDSM 0x0302
#define MSG_OPENDS 0x0401
#define MSG_CLOSEDS 0x0402
#define MSG_USERSELECT 0x0403
#define MSG_DISABLEDS 0x0501
#define MSG_ENABLEDS 0x0502
#define MSG_ENABLEDSUIONLY 0x0503
#define MSG_PROCESSEVENT 0x0601
#define MSG_ENDXFER 0x0701
#define MSG_STOPFEEDER 0x0702
#define MSG_CHANGEDIRECTORY 0x0801
#define MSG_CREATEDIRECTORY 0x0802
#define MSG_DELETE 0x0803
#define MSG_FORMATMEDIA 0x0804
#define MSG_GETCLOSE 0x0805
#define MSG_GETFIRSTFILE 0x0806
#define MSG_GETINFO 0x0807
#define MSG_GETNEXTFILE 0x0808
#define MSG_RENAME 0x0809
#define MSG_COPY 0x080a
#define MSG_AUTOMATICCAPTUREDIRECTORY 0x080b
#define MSG_PASSTHRU 0x0901
#define MSG_REGISTER_CALLBACK 0x0902
#define MSG_RESETALL 0x0a01
#define MSG_SETTASK 0x0b01

// ---- Return codes (TWRC_*) ------------------------------------------------------------------

#define TWRC_CUSTOMBASE 0x8000
#define TWRC_SUCCESS 0
// A result other than TWRC_SUCCESS is not necessarily a failure: TWRC_XFERDONE (6) reports a
// finished image and TWRC_CANCEL (3) a transfer that was called off. This value is the one that
// sends the caller to DAT_STATUS for a condition code.
#define TWRC_FAILURE 1
#define TWRC_CHECKSTATUS 2
#define TWRC_CANCEL 3
#define TWRC_DSEVENT 4
#define TWRC_NOTDSEVENT 5
#define TWRC_XFERDONE 6
#define TWRC_ENDOFLIST 7
#define TWRC_INFONOTSUPPORTED 8
#define TWRC_DATANOTAVAILABLE 9
#define TWRC_BUSY 10
#define TWRC_SCANNERLOCKED 11

// ---- Condition codes (TWCC_*) ---------------------------------------------------------------

#define TWCC_CUSTOMBASE 0x8000
#define TWCC_SUCCESS 0
// Condition codes are numbered separately from return codes, so the same number means different
// things: 3 is TWRC_CANCEL in one list and TWCC_NODS in the other. They belong in
// TW_STATUS.ConditionCode, not in the result of an entry point.
#define TWCC_BUMMER 1
#define TWCC_LOWMEMORY 2
#define TWCC_NODS 3
#define TWCC_MAXCONNECTIONS 4
#define TWCC_OPERATIONERROR 5
#define TWCC_BADCAP 6
#define TWCC_BADPROTOCOL 9
#define TWCC_BADVALUE 10
#define TWCC_SEQERROR 11
#define TWCC_BADDEST 12
#define TWCC_CAPUNSUPPORTED 13
#define TWCC_CAPBADOPERATION 14
#define TWCC_CAPSEQERROR 15
#define TWCC_DENIED 16
#define TWCC_FILEEXISTS 17
#define TWCC_FILENOTFOUND 18
#define TWCC_NOTEMPTY 19
#define TWCC_PAPERJAM 20
#define TWCC_PAPERDOUBLEFEED 21
#define TWCC_FILEWRITEERROR 22
#define TWCC_CHECKDEVICEONLINE 23
#define TWCC_INTERLOCK 24
#define TWCC_DAMAGEDCORNER 25
#define TWCC_FOCUSERROR 26
#define TWCC_DOCTOOLIGHT 27
#define TWCC_DOCTOODARK 28
#define TWCC_NOMEDIA 29

// ---- Query-support flags (TWQC_*) -----------------------------------------------------------

#define TWQC_GET 0x0001
// Unlike the messages, these are bits to be combined: a capability that can be read but not
// changed answers 0x0001 | 0x0004 | 0x0008 = 0x000D. The numbers don't follow the MSG_ values,
// MSG_SET being 6 and TWQC_SET 2, so a message must be mapped to its flag explicitly.
#define TWQC_SET 0x0002
#define TWQC_GETDEFAULT 0x0004
#define TWQC_GETCURRENT 0x0008
#define TWQC_RESET 0x0010
#define TWQC_SETCONSTRAINT 0x0020
#define TWQC_CONSTRAINABLE 0x0040
#define TWQC_GETHELP 0x0100
#define TWQC_GETLABEL 0x0200
#define TWQC_GETLABELENUM 0x0400

// ---- Capabilities (CAP_*, ICAP_*, ACAP_*) ---------------------------------------------------

#define CAP_CUSTOMBASE 0x8000
#define CAP_XFERCOUNT 0x0001
#define ICAP_COMPRESSION 0x0100
#define ICAP_PIXELTYPE 0x0101
#define ICAP_UNITS 0x0102
#define ICAP_XFERMECH 0x0103
#define CAP_AUTHOR 0x1000
#define CAP_CAPTION 0x1001
#define CAP_FEEDERENABLED 0x1002
#define CAP_FEEDERLOADED 0x1003
#define CAP_TIMEDATE 0x1004
// Its value is itself a list of capability numbers, sent as a TW_ARRAY of TW_UINT16. A source that
// gains or loses a capability has to keep this list in step with what it answers.
#define CAP_SUPPORTEDCAPS 0x1005
#define CAP_EXTENDEDCAPS 0x1006
#define CAP_AUTOFEED 0x1007
#define CAP_CLEARPAGE 0x1008
#define CAP_FEEDPAGE 0x1009
#define CAP_REWINDPAGE 0x100a
#define CAP_INDICATORS 0x100b
#define CAP_PAPERDETECTABLE 0x100d
#define CAP_UICONTROLLABLE 0x100e
#define CAP_DEVICEONLINE 0x100f
#define CAP_AUTOSCAN 0x1010
#define CAP_THUMBNAILSENABLED 0x1011
#define CAP_DUPLEX 0x1012
#define CAP_DUPLEXENABLED 0x1013
#define CAP_ENABLEDSUIONLY 0x1014
#define CAP_CUSTOMDSDATA 0x1015
#define CAP_ENDORSER 0x1016
#define CAP_JOBCONTROL 0x1017
#define CAP_ALARMS 0x1018
#define CAP_ALARMVOLUME 0x1019
#define CAP_AUTOMATICCAPTURE 0x101a
#define CAP_TIMEBEFOREFIRSTCAPTURE 0x101b
#define CAP_TIMEBETWEENCAPTURES 0x101c
#define CAP_CLEARBUFFERS 0x101d
#define CAP_MAXBATCHBUFFERS 0x101e
#define CAP_DEVICETIMEDATE 0x101f
#define CAP_POWERSUPPLY 0x1020
#define CAP_CAMERAPREVIEWUI 0x1021
#define CAP_DEVICEEVENT 0x1022
#define CAP_SERIALNUMBER 0x1024
#define CAP_PRINTER 0x1026
#define CAP_PRINTERENABLED 0x1027
#define CAP_PRINTERINDEX 0x1028
#define CAP_PRINTERMODE 0x1029
#define CAP_PRINTERSTRING 0x102a
#define CAP_PRINTERSUFFIX 0x102b
#define CAP_LANGUAGE 0x102c
#define CAP_FEEDERALIGNMENT 0x102d
#define CAP_FEEDERORDER 0x102e
#define CAP_REACQUIREALLOWED 0x1030
#define CAP_BATTERYMINUTES 0x1032
#define CAP_BATTERYPERCENTAGE 0x1033
#define CAP_CAMERASIDE 0x1034
#define CAP_SEGMENTED 0x1035
#define CAP_CAMERAENABLED 0x1036
#define CAP_CAMERAORDER 0x1037
#define CAP_MICRENABLED 0x1038
#define CAP_FEEDERPREP 0x1039
#define CAP_FEEDERPOCKET 0x103a
#define CAP_AUTOMATICSENSEMEDIUM 0x103b
#define CAP_CUSTOMINTERFACEGUID 0x103c
#define CAP_SUPPORTEDCAPSSEGMENTUNIQUE 0x103d
#define CAP_SUPPORTEDDATS 0x103e
#define CAP_DOUBLEFEEDDETECTION 0x103f
#define CAP_DOUBLEFEEDDETECTIONLENGTH 0x1040
#define CAP_DOUBLEFEEDDETECTIONSENSITIVITY 0x1041
#define CAP_DOUBLEFEEDDETECTIONRESPONSE 0x1042
#define CAP_PAPERHANDLING 0x1043
#define CAP_INDICATORSMODE 0x1044
#define CAP_PRINTERVERTICALOFFSET 0x1045
#define CAP_POWERSAVETIME 0x1046
#define CAP_PRINTERCHARROTATION 0x1047
#define CAP_PRINTERFONTSTYLE 0x1048
#define CAP_PRINTERINDEXLEADCHAR 0x1049
#define CAP_PRINTERINDEXMAXVALUE 0x104a
#define CAP_PRINTERINDEXNUMDIGITS 0x104b
#define CAP_PRINTERINDEXSTEP 0x104c
#define CAP_PRINTERINDEXTRIGGER 0x104d
#define CAP_PRINTERSTRINGPREVIEW 0x104e
#define CAP_SHEETCOUNT 0x104f

#define ICAP_AUTOBRIGHT 0x1100
#define ICAP_BRIGHTNESS 0x1101
#define ICAP_CONTRAST 0x1103
#define ICAP_CUSTHALFTONE 0x1104
#define ICAP_EXPOSURETIME 0x1105
#define ICAP_FILTER 0x1106
#define ICAP_FLASHUSED 0x1107
#define ICAP_GAMMA 0x1108
#define ICAP_HALFTONES 0x1109
#define ICAP_HIGHLIGHT 0x110a
#define ICAP_IMAGEFILEFORMAT 0x110c
#define ICAP_LAMPSTATE 0x110d
#define ICAP_LIGHTSOURCE 0x110e
#define ICAP_ORIENTATION 0x1110
#define ICAP_PHYSICALWIDTH 0x1111
#define ICAP_PHYSICALHEIGHT 0x1112
#define ICAP_SHADOW 0x1113
#define ICAP_FRAMES 0x1114
#define ICAP_XNATIVERESOLUTION 0x1116
#define ICAP_YNATIVERESOLUTION 0x1117
#define ICAP_XRESOLUTION 0x1118
#define ICAP_YRESOLUTION 0x1119
#define ICAP_MAXFRAMES 0x111a
#define ICAP_TILES 0x111b
#define ICAP_BITORDER 0x111c
#define ICAP_CCITTKFACTOR 0x111d
#define ICAP_LIGHTPATH 0x111e
#define ICAP_PIXELFLAVOR 0x111f
#define ICAP_PLANARCHUNKY 0x1120
#define ICAP_ROTATION 0x1121
#define ICAP_SUPPORTEDSIZES 0x1122
#define ICAP_THRESHOLD 0x1123
#define ICAP_XSCALING 0x1124
#define ICAP_YSCALING 0x1125
#define ICAP_BITORDERCODES 0x1126
#define ICAP_PIXELFLAVORCODES 0x1127
#define ICAP_JPEGPIXELTYPE 0x1128
#define ICAP_TIMEFILL 0x112a
#define ICAP_BITDEPTH 0x112b
#define ICAP_BITDEPTHREDUCTION 0x112c
#define ICAP_UNDEFINEDIMAGESIZE 0x112d
#define ICAP_IMAGEDATASET 0x112e
#define ICAP_EXTIMAGEINFO 0x112f
#define ICAP_MINIMUMHEIGHT 0x1130
#define ICAP_MINIMUMWIDTH 0x1131
#define ICAP_AUTODISCARDBLANKPAGES 0x1134
#define ICAP_FLIPROTATION 0x1136
#define ICAP_BARCODEDETECTIONENABLED 0x1137
#define ICAP_SUPPORTEDBARCODETYPES 0x1138
#define ICAP_BARCODEMAXSEARCHPRIORITIES 0x1139
#define ICAP_BARCODESEARCHPRIORITIES 0x113a
#define ICAP_BARCODESEARCHMODE 0x113b
#define ICAP_BARCODEMAXRETRIES 0x113c
#define ICAP_BARCODETIMEOUT 0x113d
#define ICAP_ZOOMFACTOR 0x113e
#define ICAP_PATCHCODEDETECTIONENABLED 0x113f
#define ICAP_SUPPORTEDPATCHCODETYPES 0x1140
#define ICAP_PATCHCODEMAXSEARCHPRIORITIES 0x1141
#define ICAP_PATCHCODESEARCHPRIORITIES 0x1142
#define ICAP_PATCHCODESEARCHMODE 0x1143
#define ICAP_PATCHCODEMAXRETRIES 0x1144
#define ICAP_PATCHCODETIMEOUT 0x1145
#define ICAP_FLASHUSED2 0x1146
#define ICAP_IMAGEFILTER 0x1147
#define ICAP_NOISEFILTER 0x1148
#define ICAP_OVERSCAN 0x1149
// The numbers are hexadecimal and jump from 0x1149 to 0x1150; 0x114a to 0x114f have no name here.
// Don't renumber to close the gap, since the partners compare the numbers and not the names.
#define ICAP_AUTOMATICBORDERDETECTION 0x1150
#define ICAP_AUTOMATICDESKEW 0x1151
#define ICAP_AUTOMATICROTATE 0x1152
#define ICAP_JPEGQUALITY 0x1153
#define ICAP_FEEDERTYPE 0x1154
#define ICAP_ICCPROFILE 0x1155
#define ICAP_AUTOSIZE 0x1156
#define ICAP_AUTOMATICCROPUSESFRAME 0x1157
#define ICAP_AUTOMATICLENGTHDETECTION 0x1158
#define ICAP_AUTOMATICCOLORENABLED 0x1159
#define ICAP_AUTOMATICCOLORNONCOLORPIXELTYPE 0x115a
#define ICAP_COLORMANAGEMENTENABLED 0x115b
#define ICAP_IMAGEMERGE 0x115c
#define ICAP_IMAGEMERGEHEIGHTTHRESHOLD 0x115d
#define ICAP_SUPPORTEDEXTIMAGEINFO 0x115e
#define ICAP_FILMTYPE 0x115f
#define ICAP_MIRROR 0x1160
#define ICAP_JPEGSUBSAMPLING 0x1161

#define ACAP_XFERMECH 0x1202

// This source's own capabilities, in the custom range.
#define CUSTCAP_LONGDOCUMENT 0x8001
// Numbers from CAP_CUSTOMBASE up have a meaning only together with the source that defines them;
// another source may use 0x8002 for something else. An application should check the identity of
// the source before relying on them.
#define CUSTCAP_DOCS_IN_ADF 0x8002
// TWTY_INT16, enumeration 0 to 5: the enhancement level of the next images; 0 = off, the
// corrected image without enhancement, for programs that enhance it themselves.
#define CUSTCAP_POSTPROCESS_LEVEL 0x8003
// TWTY_INT16, one value, read only: the level the last acquired (announced) image was enhanced
// with; 0 when it was not enhanced, -1 before the first image.
#define CUSTCAP_POSTPROCESS_USED 0x8004

// ---- Capability values ----------------------------------------------------------------------

// ICAP_PIXELTYPE
#define TWPT_BW 0
#define TWPT_GRAY 1
#define TWPT_RGB 2
#define TWPT_PALETTE 3
#define TWPT_CMY 4
#define TWPT_CMYK 5
#define TWPT_YUV 6
#define TWPT_YUVK 7
#define TWPT_CIEXYZ 8
#define TWPT_LAB 9
#define TWPT_SRGB 10
#define TWPT_SCRGB 11
// Jumps from 11 to 16, so the pixel types are not a gapless range and an array indexed by them
// needs a check for the values between.
#define TWPT_INFRARED 16

// ICAP_UNITS
#define TWUN_INCHES 0
// The unit applies to frames and to resolutions alike, so changing it changes the numbers of both.
// The 8.5 inch width of a Letter page is 612 points or 12240 twips, and 300 dots per inch is about
// 118.11 per centimetre. TWUN_PIXELS has no fixed physical size: its conversion needs the
// resolution.
#define TWUN_CENTIMETERS 1
#define TWUN_PICAS 2
#define TWUN_POINTS 3
#define TWUN_TWIPS 4
#define TWUN_PIXELS 5
#define TWUN_MILLIMETERS 6

// ICAP_XFERMECH
#define TWSX_NATIVE 0
#define TWSX_FILE 1
#define TWSX_MEMORY 2
// 4, not 3: the mechanisms are separate choices, although 1, 2 and 4 look like bits. Adding
// TWSX_FILE and TWSX_MEMORY gives a value without a name here.
#define TWSX_MEMFILE 4

// ICAP_COMPRESSION
#define TWCP_NONE 0
#define TWCP_PACKBITS 1
#define TWCP_GROUP31D 2
#define TWCP_GROUP31DEOL 3
#define TWCP_GROUP32D 4
#define TWCP_GROUP4 5
#define TWCP_JPEG 6
#define TWCP_LZW 7
#define TWCP_JBIG 8
#define TWCP_PNG 9
#define TWCP_RLE4 10
#define TWCP_RLE8 11
#define TWCP_BITFIELDS 12
#define TWCP_ZIP 13
#define TWCP_JPEG2000 14

// ICAP_IMAGEFILEFORMAT
#define TWFF_TIFF 0
#define TWFF_PICT 1
#define TWFF_BMP 2
#define TWFF_XBM 3
#define TWFF_JFIF 4
#define TWFF_FPX 5
#define TWFF_TIFFMULTI 6
#define TWFF_PNG 7
#define TWFF_SPIFF 8
#define TWFF_EXIF 9
#define TWFF_PDF 10
#define TWFF_JP2 11
#define TWFF_JPX 13
#define TWFF_DEJAVU 14
#define TWFF_PDFA 15
#define TWFF_PDFA2 16
#define TWFF_PDFRASTER 17

// ICAP_SUPPORTEDSIZES
#define TWSS_NONE 0
#define TWSS_A4 1
#define TWSS_JISB5 2
#define TWSS_USLETTER 3
#define TWSS_USLEGAL 4
#define TWSS_A5 5
#define TWSS_ISOB4 6
#define TWSS_ISOB6 7
// The number 8 is passed over after TWSS_ISOB6. A table indexed by paper size needs an empty place
// there, or the sizes from US Ledger on are off by one.
#define TWSS_USLEDGER 9
#define TWSS_USEXECUTIVE 10
#define TWSS_A3 11
#define TWSS_ISOB3 12
#define TWSS_A6 13
#define TWSS_C4 14
#define TWSS_C5 15
#define TWSS_C6 16
#define TWSS_4A0 17
#define TWSS_2A0 18
#define TWSS_A0 19
#define TWSS_A1 20
#define TWSS_A2 21
#define TWSS_A7 22
#define TWSS_A8 23
#define TWSS_A9 24
#define TWSS_A10 25
#define TWSS_ISOB0 26
#define TWSS_ISOB1 27
#define TWSS_ISOB2 28
#define TWSS_ISOB5 29
#define TWSS_ISOB7 30
#define TWSS_ISOB8 31
#define TWSS_ISOB9 32
#define TWSS_ISOB10 33
#define TWSS_JISB0 34
#define TWSS_JISB1 35
#define TWSS_JISB2 36
#define TWSS_JISB3 37
#define TWSS_JISB4 38
#define TWSS_JISB6 39
#define TWSS_JISB7 40
#define TWSS_JISB8 41
#define TWSS_JISB9 42
#define TWSS_JISB10 43
#define TWSS_C0 44
#define TWSS_C1 45
#define TWSS_C2 46
#define TWSS_C3 47
#define TWSS_C7 48
#define TWSS_C8 49
#define TWSS_C9 50
#define TWSS_C10 51
#define TWSS_USSTATEMENT 52
#define TWSS_BUSINESSCARD 53
#define TWSS_MAXSIZE 54
// This and the four names below are second names for numbers defined above, not additional sizes.
// A switch that lists both names of a pair doesn't compile, because its case values would be
// duplicates.
#define TWSS_A4LETTER TWSS_A4
#define TWSS_B3 TWSS_ISOB3
#define TWSS_B4 TWSS_ISOB4
#define TWSS_B6 TWSS_ISOB6
#define TWSS_B5LETTER TWSS_JISB5

// ICAP_ORIENTATION, ICAP_ROTATION
// The names of paper first: kestrix-scan prints a value by its first name.
#define TWOR_PORTRAIT TWOR_ROT0
// Uses TWOR_ROT270 before its definition, which works because the preprocessor replaces the name
// where the macro is used, not where it is defined. Landscape is therefore 3. Sorting these lines
// by number would change which name comes first.
#define TWOR_LANDSCAPE TWOR_ROT270
#define TWOR_ROT0 0
#define TWOR_ROT90 1
#define TWOR_ROT180 2
#define TWOR_ROT270 3
#define TWOR_AUTO 4
#define TWOR_AUTOTEXT 5
#define TWOR_AUTOPICTURE 6

// ICAP_BITDEPTHREDUCTION
#define TWBR_THRESHOLD 0
#define TWBR_HALFTONE 1
#define TWBR_CUSTHALFTONE 2
#define TWBR_DIFFUSION 3
#define TWBR_DYNAMICTHRESHOLD 4

// ICAP_BITORDER
#define TWBO_LSBFIRST 0
// Decides which end of a byte holds the leftmost pixel in 1-bit images. With the most significant
// bit first, a byte whose leftmost pixel alone is set is 0x80; with the least significant first it
// is 0x01.
#define TWBO_MSBFIRST 1

// ICAP_PIXELFLAVOR
#define TWPF_CHOCOLATE 0
// The flavour says what a pixel value of 0 looks like: black for chocolate, white for vanilla.
// Taking one for the other shows the image as a negative.
#define TWPF_VANILLA 1

// ICAP_PLANARCHUNKY
#define TWPC_CHUNKY 0
// Chunky data keeps the samples of a pixel together, RGBRGB, while planar data stores one whole
// colour plane after the other. It corresponds to TW_IMAGEINFO.Planar and changes how a reader
// steps from one sample to the next.
#define TWPC_PLANAR 1

// ICAP_LIGHTPATH
#define TWLP_REFLECTIVE 0
#define TWLP_TRANSMISSIVE 1

// ICAP_LIGHTSOURCE
#define TWLS_RED 0
#define TWLS_GREEN 1
#define TWLS_BLUE 2
#define TWLS_NONE 3
#define TWLS_WHITE 4
#define TWLS_UV 5
#define TWLS_IR 6

// ICAP_FILTER
#define TWFT_RED 0
// The values 0 to 4 agree with the TWLS_ list above, but 5 is TWLS_UV there and TWFT_CYAN here, so
// a light source can't be passed on as a filter.
#define TWFT_GREEN 1
#define TWFT_BLUE 2
#define TWFT_NONE 3
#define TWFT_WHITE 4
#define TWFT_CYAN 5
#define TWFT_MAGENTA 6
#define TWFT_YELLOW 7
#define TWFT_BLACK 8

// ICAP_FLIPROTATION
#define TWFR_BOOK 0
#define TWFR_FANFOLD 1

// ICAP_IMAGEFILTER
#define TWIF_NONE 0
#define TWIF_AUTO 1
#define TWIF_LOWPASS 4
#define TWIF_BANDPASS 5
#define TWIF_HIGHPASS 6
// An alias of TWIF_BANDPASS, as the next is of TWIF_HIGHPASS. The list itself goes from 1 to 4,
// with 2 and 3 unnamed.
#define TWIF_TEXT TWIF_BANDPASS
#define TWIF_FINELINE TWIF_HIGHPASS

// ICAP_NOISEFILTER
#define TWNF_NONE 0
#define TWNF_AUTO 1
#define TWNF_LONEPIXEL 2
#define TWNF_MAJORITYRULE 3

// ICAP_OVERSCAN
#define TWOV_NONE 0
#define TWOV_AUTO 1
#define TWOV_TOPBOTTOM 2
#define TWOV_LEFTRIGHT 3
#define TWOV_ALL 4

// ICAP_FLASHUSED2
#define TWFL_NONE 0
#define TWFL_OFF 1
#define TWFL_ON 2
#define TWFL_AUTO 3
#define TWFL_REDEYE 4

// CAP_DUPLEX
#define TWDX_NONE 0
#define TWDX_1PASSDUPLEX 1
#define TWDX_2PASSDUPLEX 2

// CAP_FEEDERALIGNMENT, CAP_FEEDERORDER
#define TWFA_NONE 0
#define TWFA_LEFT 1
#define TWFA_CENTER 2
#define TWFA_RIGHT 3
#define TWFO_FIRSTPAGEFIRST 0
#define TWFO_LASTPAGEFIRST 1

// CAP_JOBCONTROL
#define TWJC_NONE 0
#define TWJC_JSIC 1
#define TWJC_JSIS 2
#define TWJC_JSXC 3
#define TWJC_JSXS 4

// CAP_POWERSUPPLY
#define TWPS_EXTERNAL 0
#define TWPS_BATTERY 1

// Palette types of TW_PALETTE8
#define TWPA_RGB 0
#define TWPA_GRAY 1
#define TWPA_CMY 2

// CAP_DEVICEEVENT
#define TWDE_CUSTOMEVENTS 0x8000
// Zero is a real event, so a cleared TW_DEVICEEVENT looks like this one. Whether an event is
// present has to come from the return code, not from the Event field.
#define TWDE_CHECKAUTOMATICCAPTURE 0
#define TWDE_CHECKBATTERY 1
#define TWDE_CHECKDEVICEONLINE 2
#define TWDE_CHECKFLASH 3
#define TWDE_CHECKPOWERSUPPLY 4
#define TWDE_CHECKRESOLUTION 5
#define TWDE_DEVICEADDED 6
#define TWDE_DEVICEOFFLINE 7
#define TWDE_DEVICEREADY 8
#define TWDE_DEVICEREMOVED 9
#define TWDE_IMAGECAPTURED 10
#define TWDE_IMAGEDELETED 11
#define TWDE_PAPERDOUBLEFEED 12
#define TWDE_PAPERJAM 13
#define TWDE_LAMPFAILURE 14
#define TWDE_POWERSAVE 15
#define TWDE_POWERSAVENOTIFY 16

// TW_VERSION.Language (CAP_LANGUAGE)
#define TWLG_USERLOCALE 0xffff
// Zero is a real language, so a cleared TW_VERSION claims Danish; set the field explicitly.
// TWLG_USERLOCALE fits the unsigned 16-bit field as 65535, but stored in a TW_INT16 it becomes -1
// and no longer compares equal.
#define TWLG_DANISH 0
#define TWLG_DUTCH 1
#define TWLG_ENGLISH 2
#define TWLG_FRENCH_CANADIAN 3
#define TWLG_FINNISH 4
#define TWLG_FRENCH 5
#define TWLG_GERMAN 6
#define TWLG_ICELANDIC 7
#define TWLG_ITALIAN 8
#define TWLG_NORWEGIAN 9
#define TWLG_PORTUGUESE 10
#define TWLG_SPANISH 11
#define TWLG_SWEDISH 12
#define TWLG_ENGLISH_USA 13

// TW_VERSION.Country
#define TWCY_USA 1
// The other numbers here match the international telephone prefixes, but Canada shares prefix 1
// with the USA and has the number 2 instead.
#define TWCY_CANADA 2
#define TWCY_FRANCE 33
#define TWCY_SPAIN 34
#define TWCY_ITALY 39
#define TWCY_SWITZERLAND 41
#define TWCY_BRITAIN 44
#define TWCY_DENMARK 45
#define TWCY_SWEDEN 46
#define TWCY_NORWAY 47
#define TWCY_GERMANY 49
#define TWCY_JAPAN 81
#define TWCY_CHINA 86

// ---- Layout checks --------------------------------------------------------------------------

#define TW_CHECK_RECORD(record, size) static_assert(sizeof(record) == (size), #record " size")
// The # operator puts the names into the message, so a failed check reads for example
// "TW_IDENTITY.Version offset". offsetof also reaches the members of the anonymous unions, which
// is how EOJ and Data are checked below.
#define TW_CHECK_FIELD(record, field, offset) \
    static_assert(offsetof(record, field) == (offset), #record "." #field " offset")

// Identical on both platforms: no pointer inside.
TW_CHECK_RECORD(TW_FIX32, 4);
TW_CHECK_FIELD(TW_FIX32, Frac, 2);
TW_CHECK_RECORD(TW_FRAME, 16);
TW_CHECK_FIELD(TW_FRAME, Top, 4);
TW_CHECK_FIELD(TW_FRAME, Right, 8);
TW_CHECK_FIELD(TW_FRAME, Bottom, 12);
TW_CHECK_RECORD(TW_VERSION, 42);
TW_CHECK_FIELD(TW_VERSION, Language, 4);
TW_CHECK_FIELD(TW_VERSION, Country, 6);
TW_CHECK_FIELD(TW_VERSION, Info, 8);
TW_CHECK_RECORD(TW_IDENTITY, 156);
TW_CHECK_FIELD(TW_IDENTITY, Version, 4);
TW_CHECK_FIELD(TW_IDENTITY, ProtocolMajor, 46);
TW_CHECK_FIELD(TW_IDENTITY, ProtocolMinor, 48);
TW_CHECK_FIELD(TW_IDENTITY, SupportedGroups, 50);
TW_CHECK_FIELD(TW_IDENTITY, Manufacturer, 54);
TW_CHECK_FIELD(TW_IDENTITY, ProductFamily, 88);
TW_CHECK_FIELD(TW_IDENTITY, ProductName, 122);
TW_CHECK_RECORD(TW_ONEVALUE, 6);
TW_CHECK_FIELD(TW_ONEVALUE, Item, 2);
TW_CHECK_RECORD(TW_ONEVALUE_FRAME, 18);
TW_CHECK_RECORD(TW_ONEVALUE_FIX32, 6);
// Offsets are checked instead of the size, because the size of a record with a variable tail says
// nothing about how much memory a real container takes.
TW_CHECK_FIELD(TW_ENUMERATION, NumItems, 2);
TW_CHECK_FIELD(TW_ENUMERATION, CurrentIndex, 6);
TW_CHECK_FIELD(TW_ENUMERATION, DefaultIndex, 10);
TW_CHECK_FIELD(TW_ENUMERATION, ItemList, 14);
TW_CHECK_FIELD(TW_ARRAY, NumItems, 2);
TW_CHECK_FIELD(TW_ARRAY, ItemList, 6);
TW_CHECK_RECORD(TW_RANGE, 22);
TW_CHECK_FIELD(TW_RANGE, MinValue, 2);
TW_CHECK_FIELD(TW_RANGE, MaxValue, 6);
TW_CHECK_FIELD(TW_RANGE, StepSize, 10);
TW_CHECK_FIELD(TW_RANGE, DefaultValue, 14);
TW_CHECK_FIELD(TW_RANGE, CurrentValue, 18);
TW_CHECK_RECORD(TW_IMAGEINFO, 42);
TW_CHECK_FIELD(TW_IMAGEINFO, YResolution, 4);
TW_CHECK_FIELD(TW_IMAGEINFO, ImageWidth, 8);
TW_CHECK_FIELD(TW_IMAGEINFO, ImageLength, 12);
TW_CHECK_FIELD(TW_IMAGEINFO, SamplesPerPixel, 16);
TW_CHECK_FIELD(TW_IMAGEINFO, BitsPerSample, 18);
TW_CHECK_FIELD(TW_IMAGEINFO, BitsPerPixel, 34);
TW_CHECK_FIELD(TW_IMAGEINFO, Planar, 36);
TW_CHECK_FIELD(TW_IMAGEINFO, PixelType, 38);
TW_CHECK_FIELD(TW_IMAGEINFO, Compression, 40);
TW_CHECK_RECORD(TW_IMAGELAYOUT, 28);
TW_CHECK_FIELD(TW_IMAGELAYOUT, DocumentNumber, 16);
TW_CHECK_FIELD(TW_IMAGELAYOUT, PageNumber, 20);
TW_CHECK_FIELD(TW_IMAGELAYOUT, FrameNumber, 24);
TW_CHECK_RECORD(TW_SETUPMEMXFER, 12);
TW_CHECK_FIELD(TW_SETUPMEMXFER, MaxBufSize, 4);
TW_CHECK_FIELD(TW_SETUPMEMXFER, Preferred, 8);
TW_CHECK_RECORD(TW_SETUPFILEXFER, 260);
TW_CHECK_FIELD(TW_SETUPFILEXFER, Format, 256);
TW_CHECK_FIELD(TW_SETUPFILEXFER, VRefNum, 258);
TW_CHECK_RECORD(TW_PENDINGXFERS, 6);
TW_CHECK_FIELD(TW_PENDINGXFERS, EOJ, 2);
TW_CHECK_RECORD(TW_STATUS, 4);
TW_CHECK_FIELD(TW_STATUS, Data, 2);
// From here on the records contain a pointer or a handle. Their offsets are the same on both
// platforms up to and including the first such field; what follows it, and the total size, depends
// on the pointer width and is checked in the branches below.
TW_CHECK_FIELD(TW_IMAGEMEMXFER, BytesPerRow, 2);
TW_CHECK_FIELD(TW_IMAGEMEMXFER, Columns, 6);
TW_CHECK_FIELD(TW_IMAGEMEMXFER, Rows, 10);
TW_CHECK_FIELD(TW_IMAGEMEMXFER, XOffset, 14);
TW_CHECK_FIELD(TW_IMAGEMEMXFER, YOffset, 18);
TW_CHECK_FIELD(TW_IMAGEMEMXFER, BytesWritten, 22);
TW_CHECK_FIELD(TW_IMAGEMEMXFER, Memory, 26);
TW_CHECK_FIELD(TW_MEMORY, Length, 4);
TW_CHECK_FIELD(TW_MEMORY, TheMem, 8);
TW_CHECK_FIELD(TW_CAPABILITY, ConType, 2);
TW_CHECK_FIELD(TW_CAPABILITY, hContainer, 4);
TW_CHECK_FIELD(TW_USERINTERFACE, ModalUI, 2);
TW_CHECK_FIELD(TW_USERINTERFACE, hParent, 4);
TW_CHECK_FIELD(TW_ENTRYPOINT, DSM_Entry, 4);
TW_CHECK_FIELD(TW_CUSTOMDSDATA, hData, 4);
// RefCon comes after the pointer, so its offset is written as sizeof(void*), 4 or 8, which lets
// one check serve both widths.
TW_CHECK_FIELD(TW_CALLBACK, RefCon, sizeof(void*));

#if defined(_WIN32) && !defined(_WIN64)
// 32-bit Windows: 4-byte pointers and handles.
TW_CHECK_RECORD(TW_CAPABILITY, 8);
TW_CHECK_RECORD(TW_STATUSUTF8, 12);
TW_CHECK_FIELD(TW_STATUSUTF8, UTF8string, 8);
TW_CHECK_RECORD(TW_USERINTERFACE, 8);
TW_CHECK_RECORD(TW_MEMORY, 12);
TW_CHECK_RECORD(TW_IMAGEMEMXFER, 38);
TW_CHECK_RECORD(TW_ENTRYPOINT, 24);
TW_CHECK_FIELD(TW_ENTRYPOINT, DSM_MemAllocate, 8);
TW_CHECK_FIELD(TW_ENTRYPOINT, DSM_MemFree, 12);
TW_CHECK_FIELD(TW_ENTRYPOINT, DSM_MemLock, 16);
TW_CHECK_FIELD(TW_ENTRYPOINT, DSM_MemUnlock, 20);
TW_CHECK_RECORD(TW_EVENT, 6);
TW_CHECK_FIELD(TW_EVENT, TWMessage, 4);
TW_CHECK_RECORD(TW_CUSTOMDSDATA, 8);
TW_CHECK_RECORD(TW_CALLBACK, 10);
TW_CHECK_FIELD(TW_CALLBACK, Message, 8);
// The same size and Message offset as TW_CALLBACK, since TW_UINTPTR is 4 bytes here.
TW_CHECK_RECORD(TW_CALLBACK2, 10);
TW_CHECK_FIELD(TW_CALLBACK2, Message, 8);
#elif defined(__x86_64__) || defined(_WIN64) || defined(__aarch64__)
// 64-bit (Linux x86_64 as measured): 8-byte pointers and handles.
TW_CHECK_RECORD(TW_CAPABILITY, 12);
TW_CHECK_RECORD(TW_STATUSUTF8, 16);
TW_CHECK_FIELD(TW_STATUSUTF8, UTF8string, 8);
TW_CHECK_RECORD(TW_USERINTERFACE, 12);
TW_CHECK_RECORD(TW_MEMORY, 16);
TW_CHECK_RECORD(TW_IMAGEMEMXFER, 42);
TW_CHECK_RECORD(TW_ENTRYPOINT, 44);
TW_CHECK_FIELD(TW_ENTRYPOINT, DSM_MemAllocate, 12);
TW_CHECK_FIELD(TW_ENTRYPOINT, DSM_MemFree, 20);
TW_CHECK_FIELD(TW_ENTRYPOINT, DSM_MemLock, 28);
TW_CHECK_FIELD(TW_ENTRYPOINT, DSM_MemUnlock, 36);
TW_CHECK_RECORD(TW_EVENT, 10);
TW_CHECK_FIELD(TW_EVENT, TWMessage, 8);
TW_CHECK_RECORD(TW_CUSTOMDSDATA, 12);
TW_CHECK_RECORD(TW_CALLBACK, 14);
TW_CHECK_FIELD(TW_CALLBACK, Message, 12);
// 8 + 8 + 2 = 18, four bytes more than TW_CALLBACK because of the wider RefCon. A build for a
// target that matches neither branch gets just the common checks above.
TW_CHECK_RECORD(TW_CALLBACK2, 18);
TW_CHECK_FIELD(TW_CALLBACK2, Message, 16);
#endif

#undef TW_CHECK_RECORD
#undef TW_CHECK_FIELD
