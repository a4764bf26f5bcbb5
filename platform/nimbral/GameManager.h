#pragma once
// The framework's game manager: the two state flags the game logic reads. While the first is
// set the frame loop skips its game work; while either is set the tick guard is silent; while
// the second is set no desync trace lines are written.

namespace Nimbral
{
class GameManager
{
public:
    static GameManager& Instance();

    bool GetFirstStateFlag() const { return m_bFirstStateFlag; }
    bool GetSecondStateFlag() const { return m_bSecondStateFlag; }
    void SetFirstStateFlag(bool bSet) { m_bFirstStateFlag = bSet; }
    void SetSecondStateFlag(bool bSet) { m_bSecondStateFlag = bSet; }
    void Reset();

private:
    bool m_bFirstStateFlag = false;
    bool m_bSecondStateFlag = false;
};
} // namespace Nimbral
