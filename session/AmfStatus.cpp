#include "session/AmfStatus.h"

#include <librtmp/amf.h>

#include <cstring>
#include <vector>

namespace {

constexpr std::uint8_t kCommandType = 20;

std::uint32_t BigEndian(const std::uint8_t* p, int n) {
    std::uint32_t value = 0;
    for (int i = 0; i < n; ++i)
        value = (value << 8) | p[i];
    return value;
}

bool AvalIs(const AVal& value, const char* text) {
    const std::size_t n = std::strlen(text);
    return value.av_val != nullptr && value.av_len >= 0 && static_cast<std::size_t>(value.av_len) == n &&
           std::memcmp(value.av_val, text, n) == 0;
}

}  // namespace

bool AmfWithinLimits(const std::uint8_t* data, std::size_t size, int maxDepth) {
    struct Frame {
        bool named;          // object, ECMA array, typed object: name/value pairs up to 00 00 09
        std::uint64_t left;  // strict array: values still to come
    };
    std::vector<Frame> stack;
    std::size_t pos = 0;
    auto has = [&](std::uint64_t n) { return n <= size - pos; };
    while (true) {
        if (stack.empty()) {
            if (pos == size)
                return true;
        } else if (stack.back().named) {
            if (has(3) && data[pos] == 0 && data[pos + 1] == 0 && data[pos + 2] == 9) {
                pos += 3;
                stack.pop_back();
                continue;
            }
            if (!has(2) || !has(2ull + BigEndian(data + pos, 2)))
                return false;
            pos += 2 + BigEndian(data + pos, 2);
        } else {
            if (stack.back().left == 0) {
                stack.pop_back();
                continue;
            }
            --stack.back().left;
        }
        if (!has(1))
            return false;
        const std::uint8_t marker = data[pos++];
        std::uint64_t skip = 0;
        bool push = false;
        Frame frame{true, 0};
        switch (marker) {
            case 0x00:  // number
                skip = 8;
                break;
            case 0x01:  // boolean
                skip = 1;
                break;
            case 0x02:  // string
                if (!has(2))
                    return false;
                skip = 2ull + BigEndian(data + pos, 2);
                break;
            case 0x03:  // object
                push = true;
                break;
            case 0x05:  // null
            case 0x06:  // undefined
            case 0x0D:  // unsupported
                break;
            case 0x08:  // ECMA array: a count, then pairs like an object
                skip = 4;
                push = true;
                break;
            case 0x0A:  // strict array
                if (!has(4))
                    return false;
                frame = Frame{false, BigEndian(data + pos, 4)};
                skip = 4;
                push = true;
                break;
            case 0x0B:  // date
                skip = 10;
                break;
            case 0x0C:  // long string
            case 0x0F:  // XML document
                if (!has(4))
                    return false;
                skip = 4ull + BigEndian(data + pos, 4);
                break;
            default:
                // References, typed objects, movie clips, an end marker out of place, AMF3 and the
                // rest: librtmp's decoder refuses them after it has allocated the values before
                // them, and frees none of those (not even inside AMF_Decode for a nested object).
                return false;
        }
        if (!has(skip))
            return false;
        pos += skip;
        if (push) {
            if (static_cast<int>(stack.size()) >= maxDepth)
                return false;
            stack.push_back(frame);
        }
    }
}

bool AmfMessageSafe(std::uint8_t messageType, const std::uint8_t* body, std::size_t size) {
    switch (messageType) {
        case 5:  // window acknowledgement size and peer bandwidth: librtmp reads 4 bytes unchecked
        case 6:
            return size >= 4;
        case 15:  // AMF3 data: a format byte, then AMF0
            return size <= kMaxAmfMessage && (size == 0 || AmfWithinLimits(body + 1, size - 1));
        case 17:  // AMF3 command: librtmp reads the byte after the format byte unchecked
            return size >= 2 && size <= kMaxAmfMessage && AmfWithinLimits(body + 1, size - 1);
        case kCommandType:
            return size >= 1 && size <= kMaxAmfMessage && AmfWithinLimits(body, size);
        case 22: {
            // An aggregate of FLV tags; librtmp decodes the script-data tags among them.
            std::size_t pos = 0;
            while (pos < size) {
                if (size - pos < 11)
                    return false;
                const std::uint8_t type = body[pos] & 0x1F;
                const std::uint64_t dataSize = BigEndian(body + pos + 1, 3);
                if (dataSize > size - pos - 11)
                    return false;
                if (type == 18 && (dataSize > kMaxAmfMessage || !AmfWithinLimits(body + pos + 11, dataSize)))
                    return false;
                pos += 11 + dataSize;
                pos += size - pos >= 4 ? 4 : size - pos;  // previous tag size
            }
            return true;
        }
        default:
            return true;
    }
}

int ParseStatusCommand(std::uint8_t messageType, const std::uint8_t* body, std::size_t size,
                       bool& dataDropped) {
    dataDropped = false;
    if (body == nullptr)
        return -1;
    if (messageType != kCommandType)
        return 1;
    if (size == 0 || body[0] != 0x02 || !AmfMessageSafe(messageType, body, size))
        return 0;
    AMFObject obj;
    if (AMF_Decode(&obj, reinterpret_cast<const char*>(body), static_cast<int>(size), FALSE) < 0) {
        AMF_Reset(&obj);  // what was decoded before the failure
        return 0;
    }
    AMFObjectProperty* nameProp = AMF_GetProp(&obj, nullptr, 0);
    AVal name{nullptr, 0};
    if (AMFProp_GetType(nameProp) == AMF_STRING)
        AMFProp_GetString(nameProp, &name);
    if (AvalIs(name, "onStatus")) {
        AMFObjectProperty* infoProp = AMF_GetProp(&obj, nullptr, 3);
        if (AMFProp_GetType(infoProp) == AMF_OBJECT) {
            AMFObject info;
            AMFProp_GetObject(infoProp, &info);
            AVal kCode{const_cast<char*>("code"), 4};
            AMFObjectProperty* codeProp = AMF_GetProp(&info, &kCode, -1);
            AVal code{nullptr, 0};
            if (AMFProp_GetType(codeProp) == AMF_STRING)
                AMFProp_GetString(codeProp, &code);
            dataDropped = AvalIs(code, "NetStream.DataDroped.Notify");
        }
    }
    AMF_Reset(&obj);
    return 1;
}
