// Feeds arbitrary bytes to the scene stream reader, as a scene file (header, then the scene's
// reference) and as a bare component reference, with components that use every item and reference
// and with the command language's expression trees, whose shell entries are found in the process's
// shell. Whatever loads is written back and must load again.
#include "core/file_memory.h"
#include "core/stream_load.h"
#include "core/stream_save.h"
#include "shell/shell.h"
#include "tests/core/stream_probe.h"
#include "tests/support/file_buffer.h"

#include <cstdint>

namespace
{

// Entries a stored tree may name beside the built-in commands: a variable of each stored kind
// family, a macro and a command in a group. Nothing read is ever run.
void registerEntries()
{
    static int32_t number = 0;
    static float real = 0;
    static qelt::cVector3f vector;
    static std::string text;
    static qelt::cShellGroup group(nullptr, "fuzz", "");
    static qelt::cShellFunction command(nullptr, "fuzz", "command", "");
    static qelt::cShellMacro macro("print 1", nullptr, "fuzzmacro", "");
    static qelt::cShellVariableGeneral<int32_t> numberVariable(&number, "fuzz", "n", "");
    static qelt::cShellVariableReadOnly<float> realVariable(&real, "fuzz", "r", "");
    static qelt::cShellVariableGeneral<qelt::cVector3f> vectorVariable(&vector, nullptr, "v", "");
    static qelt::cShellVariableGeneral<std::string> textVariable(&text, nullptr, "t", "");
}

// Counting does not break the cycles a stream may build through listener lists and probes (the
// reader refuses them only inside expressions); the fuzzer's leak check would.
void breakCycles(qelt::cStreamLoad& load)
{
    for (qelt::cComponent* component : load.components())
    {
        component->setListeners({});
        if (auto* probe = dynamic_cast<qelt::testing::cStreamProbe*>(component))
        {
            probe->children.clear();
            probe->other.reset();
            probe->expression.reset();
            probe->field.reset();
        }
    }
}

// What a loaded root writes must read back.
void writeAndReadAgain(qelt::cComponent* root)
{
    qelt::testing::cFileBuffer written;
    {
        qelt::cStreamSave save(written);
        save.writeComponent(root);
    }
    written.seek(0, qelt::cFile::Begin);
    qelt::cStreamLoad again(written);
    again.setShowMessageBox(false);
    qelt::cRef<qelt::cComponent> copy;
    if (!again.readRoot(copy) || (root != nullptr) != (copy != nullptr))
        __builtin_trap();
    breakCycles(again);
}

void readStream(const uint8_t* data, size_t size, bool withHeader)
{
    qelt::cFileMemory file(data, size);
    qelt::cStreamLoad load(file);
    load.setShowMessageBox(false);
    qelt::cRef<qelt::cComponent> root;
    try
    {
        if (withHeader)
        {
            int32_t magic = 0, version = 0, width = 0, height = 0;
            bool flags[3] = {};
            load.io(magic).io(version).io(width).io(height);
            load.io(flags[0]).io(flags[1]).io(flags[2]);
        }
    }
    catch (const qelt::cFileException&)
    {
        return;
    }
    const bool ok = load.readRoot(root);
    if (ok == load.failed() || (!ok && load.error().empty()))
        __builtin_trap(); // a failed load always says why
    if (ok)
        writeAndReadAgain(root.get());
    breakCycles(load);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool registered =
        (qelt::testing::registerStreamProbes(), qelt::shell() != nullptr, registerEntries(), true);
    (void)registered;
    readStream(data, size, true);
    readStream(data, size, false);
    return 0;
}
