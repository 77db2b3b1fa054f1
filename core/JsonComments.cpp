#include "core/JsonComments.h"

namespace Talmo
{

juce::String stripJsonComments (const juce::String& text)
{
    if (! text.contains ("//") && ! text.contains ("/*"))
        return text;

    // Every byte that matters here is ASCII, so multi-byte UTF-8 characters pass through byte by byte.
    const auto* bytes = text.toRawUTF8();
    const auto size = text.getNumBytesAsUTF8();

    enum class State
    {
        normal,
        string,
        lineComment,
        blockComment
    };

    juce::MemoryOutputStream out (size);
    auto state = State::normal;
    // Set when the previous string byte was an unescaped backslash, so \" stays inside the string
    // while \\" ends it.
    bool escaped = false;

    for (size_t i = 0; i < size; ++i)
    {
        const char c = bytes[i];
        // next is 0 after the last byte, so a lone '/' at the end is copied as a plain byte.
        const char next = i + 1 < size ? bytes[i + 1] : 0;

        switch (state)
        {
            case State::normal:
                if (c == '"')
                {
                    state = State::string;
                    escaped = false;
                    out.writeByte (c);
                }
                else if (c == '/' && (next == '/' || next == '*'))
                {
                    state = next == '/' ? State::lineComment : State::blockComment;
                    ++i; // so the "*" of "/*" cannot also close the comment
                }
                else
                {
                    out.writeByte (c);
                }
                break;

            case State::string:
                out.writeByte (c);
                if (escaped)
                    escaped = false;
                else if (c == '\\')
                    escaped = true;
                else if (c == '"')
                    state = State::normal;
                break;

            case State::lineComment:
                // The newline that ends a line comment is kept, so the text keeps its line count.
                if (c == '\n')
                {
                    state = State::normal;
                    out.writeByte (c);
                }
                break;

            case State::blockComment:
                // An unclosed block comment drops the rest of the text, while an unclosed string
                // is copied through to the end.
                if (c == '*' && next == '/')
                {
                    state = State::normal;
                    ++i;
                }
                break;
        }
    }

    // The cast to int assumes the output is under 2 GB.
    return juce::String::fromUTF8 (static_cast<const char*> (out.getData()), (int) out.getDataSize());
}

} // namespace Talmo
