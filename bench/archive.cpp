// Archive throughput: writing and reading a large object graph (a grid of linked nodes with
// shared references and a payload), in MB/s. Reading makes and frees every object; it reads the
// bytes in place, as loading a saved game does.
#include "vision/VArchive.h"
#include "vision/VisTypedEngineObject.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
// MakeGraph builds the nodes in memory and returns the chain heads, from which the rest are
// reached through m_spNext. WriteGraph stores the number of heads and then each head, and
// BenchNode::Serialize carries the archive down the chain from there. BM_ArchiveWrite times that
// step on a fresh archive per iteration, while BM_ArchiveRead writes once untimed and then times
// the way back. Both register the module before any node is made and unregister it at the end.
constinit VModule g_BenchModule("ArchiveBench", "bench", "archive benchmark classes", 1);

class BenchNode : public VisTypedEngineObject_cl
{
    V_DECLARE_DYNCREATE(BenchNode)

public:
    // Both branches must go through the fields in the same order, so a field added to one belongs
    // at the same place in the other.
    void Serialize(VArchive& ar) override
    {
        if (ar.IsLoading())
        {
            // The version is read to keep the stream in step; the one layout here does not depend
            // on it.
            int32_t version;
            ar >> version >> m_iId >> m_fHealth >> m_vPosition >> m_sName;
            // The count precedes the values, so the vector is sized once before it is filled.
            const uint32_t count = ar.ReadCount(4);
            m_Values.resize(count);
            for (uint32_t i = 0; i < count; ++i)
                ar >> m_Values[i];
            m_spNext = ar.ReadObject<BenchNode>();
            m_spShared = ar.ReadObject<BenchNode>();
        }
        else
        {
            ar << int32_t(1) << m_iId << m_fHealth << m_vPosition << m_sName;
            ar.WriteCount(static_cast<uint32_t>(m_Values.size()));
            for (int32_t v : m_Values)
                ar << v;
            // The next node goes first, so writing descends to the end of the chain and the
            // m_spShared references follow on the way back, when the head is already known to the
            // archive.
            ar.WriteObject(m_spNext);
            ar.WriteObject(m_spShared);
        }
    }

    int64_t m_iId = 0;
    float m_fHealth = 0.0f;
    VisVector_cl m_vPosition;
    VString m_sName;
    std::vector<int32_t> m_Values;
    VSmartPtr<BenchNode> m_spNext;
    VSmartPtr<BenchNode> m_spShared;
};
V_IMPLEMENT_DYNCREATE(BenchNode, VisTypedEngineObject_cl, &g_BenchModule)

// Chains of 64 nodes (depth stays well inside the archive's nesting limit), every node also
// pointing at its chain's head, which makes most references back-references.
std::vector<VSmartPtr<BenchNode>> MakeGraph(int nodes)
{
    std::vector<VSmartPtr<BenchNode>> heads;
    VSmartPtr<BenchNode> head;
    BenchNode* previous = nullptr;
    for (int i = 0; i < nodes; ++i)
    {
        BenchNode* node = new BenchNode();
        node->m_iId = i;
        node->m_fHealth = static_cast<float>(i % 100);
        node->m_vPosition = VisVector_cl(static_cast<float>(i), 2.0f * i, 0.5f);
        node->m_sName = "entity_" + std::to_string(i);
        node->m_Values.assign(8, i);
        // Nodes 0 to 63 form the first chain, 64 to 127 the second. 100,000 nodes give 1,563
        // chains, the last with 32 nodes.
        if (i % 64 == 0)
        {
            head = node;
            heads.push_back(head);
        }
        else
        {
            // previous is set here, since node 0 takes the other branch.
            previous->m_spNext = node;
        }
        // A head stores null instead of a reference to itself.
        node->m_spShared = head.GetPtr() == node ? nullptr : head.GetPtr();
        previous = node;
    }
    return heads;
}

void WriteGraph(VArchive& ar, const std::vector<VSmartPtr<BenchNode>>& heads)
{
    ar.WriteCount(static_cast<uint32_t>(heads.size()));
    for (const VSmartPtr<BenchNode>& h : heads)
        ar.WriteObject(h);
}

void BM_ArchiveWrite(benchmark::State& state)
{
    Vision::GetTypeManager().RegisterModule(&g_BenchModule);
    const auto heads = MakeGraph(static_cast<int>(state.range(0)));
    size_t bytes = 0;
    for (auto _ : state)
    {
        VArchive ar;
        WriteGraph(ar, heads);
        bytes = ar.GetSize();
        benchmark::DoNotOptimize(ar.GetData());
    }
    // Every iteration writes the same graph, so the last size holds for all of them.
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
    state.counters["archive_bytes"] = static_cast<double>(bytes);
    Vision::GetTypeManager().UnregisterModule(&g_BenchModule);
}

void BM_ArchiveRead(benchmark::State& state)
{
    Vision::GetTypeManager().RegisterModule(&g_BenchModule);
    std::vector<uint8_t> data;
    {
        const auto heads = MakeGraph(static_cast<int>(state.range(0)));
        VArchive ar;
        WriteGraph(ar, heads);
        data = ar.GetBuffer();
    }
    for (auto _ : state)
    {
        // The archive reads straight from data, which therefore has to stay alive and unchanged
        // through the loop.
        VArchive ar(data.data(), data.size(), VArchive::InPlace{});
        // This count is the one WriteGraph put first; it sets how many objects are read.
        std::vector<VSmartPtr<BenchNode>> heads(ar.ReadCount(1));
        for (auto& h : heads)
            h = ar.ReadObject<BenchNode>();
        ar.Close();
        benchmark::DoNotOptimize(heads.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(data.size()) * state.iterations());
    Vision::GetTypeManager().UnregisterModule(&g_BenchModule);
}
} // namespace

BENCHMARK(BM_ArchiveWrite)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArchiveRead)->Arg(100000)->Unit(benchmark::kMillisecond);
