#pragma once
// The engine's debug line drawing and the size of the screen it draws on. Nothing is drawn:
// the newest MAX_LINES records of each kind are kept until Clear, so tests can read back what
// the game asked for while a debug view that draws every frame holds a bounded amount.

#include "vision/VColor.h"
#include "vision/VRecordList.h"
#include "vision/VisVector.h"

#include <string>
#include <vector>

class VisDebugRenderer_cl
{
public:
    // A debug view of a whole layer draws a line per cell edge of a large map in one frame.
    static constexpr size_t MAX_LINES = 1 << 18;
    struct Line_s
    {
        VisVector_cl m_vStart;
        VisVector_cl m_vEnd;
        VColorRef m_Color;
        float m_fWidth;
    };

    void RenderLine(const VisVector_cl& vStart, const VisVector_cl& vEnd, VColorRef color,
                    float fWidth = 1.0f);
    struct Text_s
    {
        VisVector_cl m_vPosition;
        std::string m_sText;
        VColorRef m_Color;
    };
    struct Sphere_s
    {
        VisVector_cl m_vCentre;
        float m_fRadius;
        int m_iSegments;
        VColorRef m_Color;
    };

    // Text at a point of the world.
    void DrawText3D(const VisVector_cl& vPosition, const char* szText, VColorRef color);
    // A wire sphere of that many segments around and across.
    void RenderSphere(const VisVector_cl& vCentre, float fRadius, int iSegments, VColorRef color);
    // A wire cylinder from the base point along the axis vector (its length is the height).
    struct Cylinder_s
    {
        VisVector_cl m_vBase;
        VisVector_cl m_vAxis;
        float m_fRadius;
        VColorRef m_Color;
    };
    void RenderCylinder(const VisVector_cl& vBase, const VisVector_cl& vAxis, float fRadius, VColorRef color)
    {
        VAppendRecord(m_Cylinders, Cylinder_s{vBase, vAxis, fRadius, color}, MAX_LINES);
    }
    const std::vector<Cylinder_s>& GetCylinders() const { return m_Cylinders; }
    const std::vector<Line_s>& GetLines() const { return m_Lines; }
    const std::vector<Text_s>& GetTexts() const { return m_Texts; }
    const std::vector<Sphere_s>& GetSpheres() const { return m_Spheres; }
    // An alpha-blended triangle, kept likewise.
    struct Triangle_s
    {
        VisVector_cl m_vCorners[3];
        VColorRef m_Color;
    };
    void RenderTriangle(const VisVector_cl& vA, const VisVector_cl& vB, const VisVector_cl& vC,
                        VColorRef color)
    {
        VAppendRecord(m_Triangles, Triangle_s{{vA, vB, vC}, color}, MAX_LINES);
    }
    const std::vector<Triangle_s>& GetTriangles() const { return m_Triangles; }
    // A filled quad: the centre and two half-edge vectors, blended by the transparency type.
    struct Plane_s
    {
        VisVector_cl m_vCentre;
        VisVector_cl m_vEdgeA;
        VisVector_cl m_vEdgeB;
        VColorRef m_Color;
        int m_iTransparency;
    };
    void RenderPlane(const VisVector_cl& vCentre, const VisVector_cl& vEdgeA, const VisVector_cl& vEdgeB,
                     VColorRef color, int iTransparency)
    {
        VAppendRecord(m_Planes, Plane_s{vCentre, vEdgeA, vEdgeB, color, iTransparency}, MAX_LINES);
    }
    const std::vector<Plane_s>& GetPlanes() const { return m_Planes; }
    // A wire box along the axes, and a wire cube of an edge length around a centre.
    struct Box_s
    {
        VisVector_cl m_vMin;
        VisVector_cl m_vMax;
        VColorRef m_Color;
        float m_fWidth;
    };
    void DrawBoundingBox(const VisVector_cl& vMin, const VisVector_cl& vMax, VColorRef color, float fWidth)
    {
        VAppendRecord(m_Boxes, Box_s{vMin, vMax, color, fWidth}, MAX_LINES);
    }
    void DrawCube(const VisVector_cl& vCentre, float fSize, VColorRef color)
    {
        const VisVector_cl vHalf(fSize * 0.5f, fSize * 0.5f, fSize * 0.5f);
        VAppendRecord(m_Cubes, Box_s{vCentre - vHalf, vCentre + vHalf, color, 1.0f}, MAX_LINES);
    }
    const std::vector<Box_s>& GetBoxes() const { return m_Boxes; }
    const std::vector<Box_s>& GetCubes() const { return m_Cubes; }
    void Clear()
    {
        m_Planes.clear();
        m_Boxes.clear();
        m_Cubes.clear();
        m_Lines.clear();
        m_Triangles.clear();
        m_Texts.clear();
        m_Spheres.clear();
        m_Cylinders.clear();
    }

    // In pixels; a size below 1 is refused.
    int GetScreenWidth() const { return m_iScreenWidth; }
    int GetScreenHeight() const { return m_iScreenHeight; }
    void SetScreenSize(int iWidth, int iHeight);

private:
    std::vector<Line_s> m_Lines;
    std::vector<Triangle_s> m_Triangles;
    std::vector<Text_s> m_Texts;
    std::vector<Sphere_s> m_Spheres;
    std::vector<Cylinder_s> m_Cylinders;
    std::vector<Plane_s> m_Planes;
    std::vector<Box_s> m_Boxes;
    std::vector<Box_s> m_Cubes;
    int m_iScreenWidth = 1280;
    int m_iScreenHeight = 720;
};

namespace Vision
{
extern VisDebugRenderer_cl DebugRenderer;
} // namespace Vision
