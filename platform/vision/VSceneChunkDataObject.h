#pragma once
// The data of the scene loader's custom-chunk callback. While a scene is read, handlers get
// one call per custom chunk with its identifier and bytes; while a scene is written, they get
// one call and add their own chunks with WriteChunk.

#include "vision/VisCallback.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class VSceneChunkDataObject_cl : public IVisCallbackDataObject_cl
{
public:
    struct Chunk_s
    {
        uint32_t m_iID = 0;
        std::vector<uint8_t> m_Data;
    };

    // Reading one chunk.
    VSceneChunkDataObject_cl(VisCallback_cl* pSender, uint32_t iChunkID, const uint8_t* pData, size_t iSize)
        : IVisCallbackDataObject_cl(pSender), m_bLoading(true), m_iChunkID(iChunkID), m_pData(pData), m_iSize(iSize)
    {
    }
    // Writing a scene: chunks are appended to the list.
    VSceneChunkDataObject_cl(VisCallback_cl* pSender, std::vector<Chunk_s>* pOut)
        : IVisCallbackDataObject_cl(pSender), m_bLoading(false), m_pOut(pOut)
    {
    }

    bool IsLoading() const { return m_bLoading; }
    bool IsSaving() const { return !m_bLoading; }
    uint32_t GetChunkID() const { return m_iChunkID; }
    const uint8_t* GetChunkData() const { return m_pData; }
    size_t GetChunkSize() const { return m_iSize; }

    // Saving only: appends a chunk to the scene being written.
    void WriteChunk(uint32_t iChunkID, std::vector<uint8_t> data)
    {
        if (m_pOut)
            m_pOut->push_back({iChunkID, std::move(data)});
    }

    // The identifier of a four-letter chunk name: the first letter in the high byte, so
    // "TERR" is 0x54455252.
    static constexpr uint32_t MakeChunkID(const char (&szName)[5])
    {
        return (static_cast<uint32_t>(static_cast<uint8_t>(szName[0])) << 24) |
               (static_cast<uint32_t>(static_cast<uint8_t>(szName[1])) << 16) |
               (static_cast<uint32_t>(static_cast<uint8_t>(szName[2])) << 8) |
               static_cast<uint32_t>(static_cast<uint8_t>(szName[3]));
    }

private:
    bool m_bLoading;
    uint32_t m_iChunkID = 0;
    const uint8_t* m_pData = nullptr;
    size_t m_iSize = 0;
    std::vector<Chunk_s>* m_pOut = nullptr;
};
