#ifndef FPDSYS_FPDSYS_H
#define FPDSYS_FPDSYS_H

/*
 * FpdSys: the interface of the detector library that drives the intraoral flat-panel sensor.
 *
 * The library is loaded at run time by name ("FpdSys") and its seven entry points are looked
 * up by name: "Create", "Destroy", "GetAttr", "SetAttr", "Invoke", "Abort", "GetErrInfo".
 * They have C linkage and the default C calling convention, so the names are undecorated on
 * every platform. All integers are 32-bit.
 *
 * Results: FPD_OK (0) is success; FPD_TASK_PENDING (1) from Invoke means the command was
 * accepted and its completion will be reported by an event; every other value is an error
 * code whose text GetErrInfo supplies.
 *
 * Threads: each instance has its own event thread. Events are always delivered on that thread,
 * never from inside a call of the caller, so a callback may call GetAttr/SetAttr/Invoke of its
 * own instance. Destroy must not be called from inside the callback.
 */

#include <stdint.h>

#if defined(_WIN32)
#  define FPDSYS_CALL __cdecl
#  if defined(FPDSYS_BUILD)
#    define FPDSYS_API __declspec(dllexport)
#  else
#    define FPDSYS_API __declspec(dllimport)
#  endif
#else
#  define FPDSYS_CALL
#  define FPDSYS_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Sizes ---------------------------------------------------------------------------------- */

#define FPD_TEXT_SIZE 512 /* every text field, zero-terminated, at most 511 characters */

/* ---- Attribute values ----------------------------------------------------------------------- */

enum FpdValueType {
    FPD_TYPE_INT = 0,
    FPD_TYPE_FLOAT = 1,
    FPD_TYPE_TEXT = 2
};

/* One attribute value; only the field that `type` names is meaningful. */
typedef struct FpdAttrValue {
    int32_t type;               /* FpdValueType */
    int32_t intValue;
    float floatValue;
    char text[FPD_TEXT_SIZE];   /* zero-terminated */
} FpdAttrValue;

/* One command parameter: a reserved 32-bit field (always 0) followed by the value. */
typedef struct FpdParam {
    int32_t reserved;
    FpdAttrValue value;
} FpdParam;

/* The text of a result code, filled by GetErrInfo. */
typedef struct FpdErrInfo {
    int32_t code;               /* the code asked for */
    char text[FPD_TEXT_SIZE];   /* zero-terminated */
} FpdErrInfo;

/* The frame of an FPD_EVT_IMAGE event. The record and its pixels belong to the library and are
 * valid only during the callback: copy what you keep. */
typedef struct FpdImage {
    int32_t width;              /* pixels per row */
    int32_t height;             /* rows */
    int32_t frameNumber;        /* counts the frames of the instance from 1; informational */
    uint16_t* pixels;           /* width x height values, row by row, first row first */
} FpdImage;

/* ---- Attributes ----------------------------------------------------------------------------- */

enum FpdAttribute {
    FPD_ATTR_USB_INFO = 151,            /* text, read-only: the USB link of a connected detector */
    FPD_ATTR_SERIAL_NUMBER = 2062,      /* text, read-only: serial number of a connected detector */
    FPD_ATTR_TRIGGER_MODE = 2506,       /* int: 6 (AED, DC generator) or 7 (AED, AC generator) */
    FPD_ATTR_DELAY_TIME = 2510,         /* int: delay time in milliseconds, 0 to 60000 */
    FPD_ATTR_TRIGGER_THRESHOLD = 2564,  /* int: threshold index 1 to 6 (dose rate by trigger mode) */
    FPD_ATTR_DETECTOR_STATE = 5002,     /* int, read-only: FpdDetectorState */
    FPD_ATTR_SENSOR_WIDTH = 5007,       /* int, read-only: pixels per row (1000 or 1300) */
    FPD_ATTR_SENSOR_HEIGHT = 5008       /* int, read-only: rows (1500 or 1800) */
};

enum FpdDetectorState {
    FPD_STATE_OFFLINE = 0,  /* not connected */
    FPD_STATE_ONLINE = 1,   /* connected and ready */
    FPD_STATE_BUSY = 2      /* connected, running a command that occupies the detector */
};

/* ---- Commands ------------------------------------------------------------------------------- */

enum FpdCommand {
    FPD_CMD_CONNECT = 2,
    FPD_CMD_DISCONNECT = 3,
    FPD_CMD_SET_CORRECT_OPTION = 6,     /* one int parameter: the correction option */
    FPD_CMD_RESET = 8,                  /* restart the detector; it must be connected again */
    FPD_CMD_START_ACQUISITION = 1002,   /* arm for one exposure (FPD_NOTICE_ARMED once armed);
                                           done after the frame is sent, failed when the
                                           detector goes offline or cannot read the frame out */
    FPD_CMD_UPDATE_FIRMWARE = 2008,     /* one text parameter: the firmware file */
    FPD_CMD_WRITE_USER_RAM = 2031       /* write the acquisition settings into the detector */
};

#define FPD_CORRECT_OPTION_DEFAULT 131072

/* ---- Events --------------------------------------------------------------------------------- */

enum FpdEvent {
    FPD_EVT_COMMAND_DONE = 4,       /* command: the command; code: 0 */
    FPD_EVT_COMMAND_FAILED = 5,     /* command: the command; code: the error; text: its text */
    FPD_EVT_NOTICE = 7,             /* command: an FpdNotice */
    FPD_EVT_IMAGE = 1001            /* data: FpdImage*; param1: width; param2: height */
};

enum FpdNotice {
    FPD_NOTICE_ARMED = 1003,        /* START_ACQUISITION accepted: armed, waiting for the exposure */
    FPD_NOTICE_ACQUIRING = 1004     /* an exposure was detected, the frame is being read out */
};

/* The event callback:
 *   handle   the instance that sends the event
 *   event    FpdEvent
 *   param1   event-specific integer (FPD_EVT_IMAGE: width)
 *   text     event-specific text, never null (may be empty)
 *   command  the command the event belongs to (FPD_EVT_NOTICE: the FpdNotice)
 *   code     FPD_EVT_COMMAND_FAILED: the error code; otherwise 0
 *   param2   event-specific integer (FPD_EVT_IMAGE: height)
 *   data     event-specific record (FPD_EVT_IMAGE: FpdImage*), otherwise null */
typedef void(FPDSYS_CALL* FpdEventCallback)(int handle, int event, int param1, const char* text,
                                            int command, int code, int param2, void* data);

/* ---- Result codes --------------------------------------------------------------------------- */

enum FpdResult {
    FPD_OK = 0,
    FPD_TASK_PENDING = 1,           /* Invoke: accepted, completion by event */
    FPD_ERR_INVALID_ATTR = 2,       /* attribute not supported */
    FPD_ERR_INVALID_COMMAND = 3,    /* command not supported */
    FPD_ERR_INVALID_HANDLE = 4,     /* no instance with this handle */
    FPD_ERR_BUSY = 5,               /* the detector cannot take this now */
    FPD_ERR_NOT_LOADED = 6,         /* used by callers: the library is not loaded */
    FPD_ERR_NOT_CONNECTED = 7,      /* the command needs a connected detector */
    FPD_ERR_READ_ONLY = 8,          /* attribute cannot be set */
    FPD_ERR_LOAD_LIBRARY = 9,       /* used by callers: library or entry point missing */
    FPD_ERR_VALUE_REJECTED = 10,    /* attribute value out of range or refused */
    FPD_ERR_INVALID_TYPE = 11,      /* value or parameter of the wrong type */
    FPD_ERR_FILE = 12,              /* a file named by a command cannot be read */
    FPD_ERR_CONFIG_MISSING = 13,    /* the work directory has no config.ini */
    FPD_ERR_ABORTED = 14,           /* the command was aborted */
    FPD_ERR_NO_RESOURCES = 15,      /* out of memory or threads */
    FPD_ERR_INVALID_PARAM = 20,     /* missing or malformed argument */
    FPD_ERR_COMMAND_TIMEOUT = 22,   /* used by callers: no completion event in time */
    FPD_ERR_PRODUCT_MISMATCH = 23,  /* config.ini names no known product */
    FPD_ERR_RESPONSE_TIMEOUT = 24,  /* the detector did not answer */
    FPD_ERR_OFFLINE = 25,           /* the detector went offline during the command */
    FPD_ERR_READOUT = 26,           /* the frame could not be read out */
    FPD_ERR_SN_MISMATCH = 33,       /* the connected detector has another serial number */
    FPD_ERR_COMM_NOT_FOUND = 34,    /* no communication device */
    FPD_ERR_COMM_OCCUPIED = 35      /* the communication device is used by another process */
};

/* ---- Entry points --------------------------------------------------------------------------- */

/* Creates an instance for the detector whose configuration ("config.ini") is in `workDirectory`.
 * `callback` receives the instance's events (may be null: events are then dropped).
 * On success *handle is a positive number, unique within the process. */
FPDSYS_API int FPDSYS_CALL Create(const char* workDirectory, FpdEventCallback callback,
                                  int* handle);
/* Stops the instance's thread (an event being delivered is finished first) and frees it. */
FPDSYS_API int FPDSYS_CALL Destroy(int handle);
/* Reads an attribute into *value (type and the field it names). */
FPDSYS_API int FPDSYS_CALL GetAttr(int handle, int attribute, FpdAttrValue* value);
/* Writes an attribute; integer attributes take FPD_TYPE_INT. */
FPDSYS_API int FPDSYS_CALL SetAttr(int handle, int attribute, const FpdAttrValue* value);
/* Starts a command; `params` may be null when `count` is 0. FPD_TASK_PENDING: completion
 * (FPD_EVT_COMMAND_DONE or FPD_EVT_COMMAND_FAILED) follows on the event thread. */
FPDSYS_API int FPDSYS_CALL Invoke(int handle, int command, const FpdParam* params, int count);
/* Ends the running command and disarms the detector; the command fails with FPD_ERR_ABORTED. */
FPDSYS_API int FPDSYS_CALL Abort(int handle);
/* Fills *info with the text of `code`; FPD_OK for a known code, FPD_ERR_INVALID_PARAM for an
 * unknown one (the text then says so) or a null record. */
FPDSYS_API int FPDSYS_CALL GetErrInfo(int code, FpdErrInfo* info);

/* The entry points as looked up by name. */
typedef int(FPDSYS_CALL* FpdCreateFn)(const char*, FpdEventCallback, int*);
typedef int(FPDSYS_CALL* FpdDestroyFn)(int);
typedef int(FPDSYS_CALL* FpdGetAttrFn)(int, int, FpdAttrValue*);
typedef int(FPDSYS_CALL* FpdSetAttrFn)(int, int, const FpdAttrValue*);
typedef int(FPDSYS_CALL* FpdInvokeFn)(int, int, const FpdParam*, int);
typedef int(FPDSYS_CALL* FpdAbortFn)(int);
typedef int(FPDSYS_CALL* FpdGetErrInfoFn)(int, FpdErrInfo*);

#ifdef __cplusplus
} /* extern "C" */

static_assert(sizeof(FpdAttrValue) == 524, "type, int, float, 512-byte text");
static_assert(sizeof(FpdErrInfo) == 516, "code and 512-byte text");
#endif

#endif /* FPDSYS_FPDSYS_H */
