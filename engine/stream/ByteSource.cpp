/*
 * Keeps one process-wide table from names to byte sources, guarded by a mutex. A registration
 * object adds its entry when built and erases it when destroyed, while lookups hand out shared
 * ownership, so a reader can go on using a source after its registration ends.
 */
#include "stream/ByteSource.h"

#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace Telvarin {

namespace {

struct TSources {
    std::mutex Mutex;
    std::map<std::string, std::shared_ptr<TByteSource>> ByName;
};

TSources& Sources()
{
    static TSources sources;
    return sources;
}

} // namespace

std::shared_ptr<TByteSource> RegisteredByteSource(const std::string& name)
{
    TSources& sources = Sources();
    const std::lock_guard lock(sources.Mutex);
    if (sources.ByName.empty())
        return nullptr;
    const auto found = sources.ByName.find(name);
    return found == sources.ByName.end() ? nullptr : found->second;
}

TByteSourceRegistration::TByteSourceRegistration(std::string name, std::shared_ptr<TByteSource> source)
    : Registered(std::move(name))
{
    TSources& sources = Sources();
    const std::lock_guard lock(sources.Mutex);
    // A taken name throws from the constructor, so the destructor does not run and the earlier
    // entry stays.
    if (!sources.ByName.emplace(Registered, std::move(source)).second)
        throw std::logic_error("a byte source is registered under this name already: " + Registered);
}

TByteSourceRegistration::~TByteSourceRegistration()
{
    TSources& sources = Sources();
    const std::lock_guard lock(sources.Mutex);
    sources.ByName.erase(Registered);
}

} // namespace Telvarin
