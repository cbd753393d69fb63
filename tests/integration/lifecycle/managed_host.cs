// A TWAIN program of the managed kind (C# under mono), as the .NET scanning programs of Linux
// are written: it loads the DSM through P/Invoke, opens the source, registers its callback (a
// delegate, which the source calls from its own threads), acquires by native transfer with
// "Show UI?" off, closes everything and unloads the DSM, a few times in one process; then it
// leaves. A managed runtime waits at its exit for every foreign thread that ever entered it: a
// thread of the source left behind would hold the program for ever.
//   mono managed_host.exe DSM_PATH [ROUNDS]
// The data folder is the caller's (KESTRIX_DATA_ROOT): "Show UI?" is switched off there. Exit
// code: 0 when every round acquired its image and closed; 10 + the step that failed otherwise.

using System;
using System.IO;
using System.Runtime.InteropServices;
using System.Threading;

static class ManagedHost
{
    const uint DG_CONTROL = 0x0001, DG_IMAGE = 0x0002, DF_APP2 = 0x20000000;
    const ushort DAT_NULL = 0x0000, DAT_IDENTITY = 0x0003, DAT_PARENT = 0x0004, DAT_PENDINGXFERS = 0x0005,
                 DAT_USERINTERFACE = 0x0009, DAT_CALLBACK2 = 0x0012, DAT_IMAGENATIVEXFER = 0x0104,
                 DAT_ENTRYPOINT = 0x0403;
    const ushort MSG_GET = 0x0001, MSG_XFERREADY = 0x0101, MSG_CLOSEDSREQ = 0x0102, MSG_OPENDSM = 0x0301,
                 MSG_CLOSEDSM = 0x0302, MSG_OPENDS = 0x0401, MSG_CLOSEDS = 0x0402, MSG_DISABLEDS = 0x0501,
                 MSG_ENABLEDS = 0x0502, MSG_ENDXFER = 0x0701, MSG_REGISTER_CALLBACK = 0x0902;
    const ushort TWRC_SUCCESS = 0, TWRC_XFERDONE = 6;
    // The records' sizes and offsets (2-byte packing, 64-bit pointers).
    const int IdentitySize = 156, UserInterfaceSize = 12, EntryPointSize = 44, Callback2Size = 18,
              PendingXfersSize = 6;

    [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
    delegate ushort DsmEntry(IntPtr origin, IntPtr dest, uint dg, ushort dat, ushort msg, IntPtr data);
    [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
    delegate ushort Callback(IntPtr origin, IntPtr dest, uint dg, ushort dat, ushort msg, IntPtr data);
    [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
    delegate void MemFree(IntPtr handle);

    [DllImport("libdl.so.2")] static extern IntPtr dlopen(string file, int mode);
    [DllImport("libdl.so.2")] static extern IntPtr dlsym(IntPtr handle, string name);
    [DllImport("libdl.so.2")] static extern int dlclose(IntPtr handle);
    const int RTLD_NOW = 2;

    // Kept alive for as long as the source may call it.
    static readonly Callback notified = OnNotification;
    static readonly object notes = new object();
    static ushort lastNote;

    static ushort OnNotification(IntPtr origin, IntPtr dest, uint dg, ushort dat, ushort msg, IntPtr data)
    {
        lock (notes) {
            lastNote = msg;
            Monitor.PulseAll(notes);
        }
        return TWRC_SUCCESS;
    }

    static bool WaitFor(ushort message, int timeoutMs)
    {
        DateTime deadline = DateTime.UtcNow.AddMilliseconds(timeoutMs);
        lock (notes) {
            while (lastNote != message) {
                int left = (int)(deadline - DateTime.UtcNow).TotalMilliseconds;
                if (left <= 0 || !Monitor.Wait(notes, left) && lastNote != message)
                    return false;
            }
            lastNote = 0;
            return true;
        }
    }

    static void PutText(IntPtr record, int offset, string text)
    {
        for (int i = 0; i < 34; ++i)
            Marshal.WriteByte(record, offset + i, i < text.Length ? (byte)text[i] : (byte)0);
    }

    static IntPtr Zeroed(int size)
    {
        IntPtr p = Marshal.AllocHGlobal(size);
        for (int i = 0; i < size; ++i)
            Marshal.WriteByte(p, i, 0);
        return p;
    }

    static IntPtr ApplicationIdentity()
    {
        IntPtr app = Zeroed(IdentitySize);
        Marshal.WriteInt16(app, 4, 1);  // Version.MajorNum
        Marshal.WriteInt16(app, 8, 2);  // Version.Language: English
        Marshal.WriteInt16(app, 10, 1); // Version.Country: USA
        PutText(app, 12, "managed host");
        Marshal.WriteInt16(app, 46, 2); // protocol 2.4
        Marshal.WriteInt16(app, 48, 4);
        Marshal.WriteInt32(app, 50, unchecked((int)(DG_CONTROL | DG_IMAGE | DF_APP2)));
        PutText(app, 54, "Kestrix tests");
        PutText(app, 88, "Tests");
        PutText(app, 122, "ManagedHost");
        return app;
    }

    // One round: load, open, acquire, close, unload. 0, or the failed step.
    static int Round(string dsmPath)
    {
        IntPtr library = dlopen(dsmPath, RTLD_NOW);
        if (library == IntPtr.Zero)
            return 1;
        var entry = (DsmEntry)Marshal.GetDelegateForFunctionPointer(dlsym(library, "DSM_Entry"), typeof(DsmEntry));
        IntPtr app = ApplicationIdentity(), source = Zeroed(IdentitySize);
        IntPtr points = Zeroed(EntryPointSize), ui = Zeroed(UserInterfaceSize), callback = Zeroed(Callback2Size);
        IntPtr pending = Zeroed(PendingXfersSize), image = Zeroed(IntPtr.Size);
        try {
            if (entry(app, IntPtr.Zero, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, IntPtr.Zero) != TWRC_SUCCESS)
                return 2;
            Marshal.WriteInt32(points, 0, EntryPointSize);
            if (entry(app, IntPtr.Zero, DG_CONTROL, DAT_ENTRYPOINT, MSG_GET, points) != TWRC_SUCCESS)
                return 3;
            var free = (MemFree)Marshal.GetDelegateForFunctionPointer(Marshal.ReadIntPtr(points, 20), typeof(MemFree));
            PutText(source, 122, "Tavrendel Kestrix Sensor");
            if (entry(app, IntPtr.Zero, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, source) != TWRC_SUCCESS)
                return 4;
            Marshal.WriteIntPtr(callback, 0, Marshal.GetFunctionPointerForDelegate(notified));
            if (entry(app, source, DG_CONTROL, DAT_CALLBACK2, MSG_REGISTER_CALLBACK, callback) != TWRC_SUCCESS)
                return 5;
            if (entry(app, source, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, ui) != TWRC_SUCCESS)
                return 6;
            if (!WaitFor(MSG_XFERREADY, 60000))
                return 7;
            if (entry(app, source, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, image) != TWRC_XFERDONE)
                return 8;
            free(Marshal.ReadIntPtr(image));
            if (entry(app, source, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, pending) != TWRC_SUCCESS ||
                Marshal.ReadInt16(pending) != 0)
                return 9;
            // "Show UI?" off: the source asks to be closed once the image is transferred.
            if (!WaitFor(MSG_CLOSEDSREQ, 10000))
                return 10;
            if (entry(app, source, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, ui) != TWRC_SUCCESS)
                return 11;
            if (entry(app, IntPtr.Zero, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, source) != TWRC_SUCCESS)
                return 12;
            if (entry(app, IntPtr.Zero, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, IntPtr.Zero) != TWRC_SUCCESS)
                return 13;
            return 0;
        } finally {
            dlclose(library);
            foreach (IntPtr p in new[] { app, source, points, ui, callback, pending, image })
                Marshal.FreeHGlobal(p);
        }
    }

    static int Main(string[] args)
    {
        if (args.Length < 1)
            return 2;
        int rounds = args.Length > 1 ? int.Parse(args[1]) : 3;
        string root = Environment.GetEnvironmentVariable("KESTRIX_DATA_ROOT");
        if (string.IsNullOrEmpty(root))
            return 3;
        string files = Path.Combine(root, "Kestrix", "TwainDS");
        Directory.CreateDirectory(files);
        File.WriteAllText(Path.Combine(files, "datasource.ini"), "[Progress]\nShowUI=0\n");
        for (int round = 1; round <= rounds; ++round) {
            int failed = Round(args[0]);
            if (failed != 0) {
                Console.Error.WriteLine("managed host: round " + round + " failed at step " + failed);
                return 10 + failed;
            }
        }
        Console.WriteLine("managed host: " + rounds + " rounds acquired and closed");
        return 0;
    }
}
