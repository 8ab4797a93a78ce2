#pragma once

// Doubles for what D3DXLoadMeshFromX gives: a mesh and its material buffer,
// logging into the same call log as the device double. The reference counts
// are the test's to read and never free the doubles; the material records
// are writable, as the loaded ones are.

#include <string>
#include <utility>
#include <vector>

#include "platform/d3dx9.h"
#include "tests/support/recording_device.h"

class RecordingMesh : public ID3DXMesh {
public:
    RecordingMesh(CallLog& log, std::string name) : m_log(log), m_name(std::move(name)) {}
    ULONG refs = 1;
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override {
        m_log.push_back({"Release " + m_name + " mesh"});
        return --refs;
    }
    HRESULT DrawSubset(DWORD subset) override {
        m_log.push_back({"DrawSubset " + m_name, subset});
        return D3D_OK;
    }

private:
    CallLog& m_log;
    std::string m_name;
};

class MaterialBuffer : public ID3DXBuffer {
public:
    MaterialBuffer(CallLog& log, std::string name, std::vector<D3DXMATERIAL> materials)
        : m_log(log), m_name(std::move(name)), records(std::move(materials)) {}
    ULONG refs = 1;
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override {
        m_log.push_back({"Release " + m_name + " materials"});
        return --refs;
    }
    LPVOID GetBufferPointer() override { return records.data(); }
    DWORD GetBufferSize() override { return static_cast<DWORD>(records.size() * sizeof(D3DXMATERIAL)); }

private:
    CallLog& m_log;
    std::string m_name;

public:
    std::vector<D3DXMATERIAL> records;
};
