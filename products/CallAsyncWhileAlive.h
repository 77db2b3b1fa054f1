#pragma once

#include <juce_events/juce_events.h>

#include <utility>

namespace Talmo
{

/** Posts the call to the message thread: it runs there with the object, and not at all when the object is gone by
    then. The weak reference is made on the calling thread. */
template <typename Object, typename Call>
void callAsyncWhileAlive (const juce::WeakReference<Object>& object, Call call)
{
    juce::MessageManager::callAsync (
        [weak = object, call = std::move (call)]
        {
            if (auto* alive = weak.get())
                call (*alive);
        });
}

template <typename Object, typename Call> void callAsyncWhileAlive (Object* object, Call call)
{
    callAsyncWhileAlive (juce::WeakReference<Object> (object), std::move (call));
}

} // namespace Talmo
