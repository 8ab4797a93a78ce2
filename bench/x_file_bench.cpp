// The .x reader's peak heap use against the size of the file it reads, on
// files built to make it hold as much as the format allows per byte, each as
// large as the reader accepts: text, binary, and compressed files that
// inflate to the limit. Every heap block of the program (zlib's included)
// goes through the counting allocation functions below, so
// "peak_per_file_byte" is the highest heap use during one ReadXFile over the
// file's size (the file itself included), and for a compressed file
// "peak_per_inflated_byte" the same over its inflated size.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "platform/xfile/x_file_reader.h"
#include "platform/xfile/x_file_writer.h"

namespace {

std::size_t g_inUse = 0;
std::size_t g_peak = 0;

// Each block carries its size in front, so that a free knows what it gives back.
constexpr std::size_t HEADER = alignof(std::max_align_t);

void* Allocate(std::size_t size) {
    auto* block = static_cast<unsigned char*>(std::malloc(size + HEADER));
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    *reinterpret_cast<std::size_t*>(block) = size;
    g_inUse += size;
    g_peak = g_inUse > g_peak ? g_inUse : g_peak;
    return block + HEADER;
}

void Free(void* p) {
    if (p == nullptr) {
        return;
    }
    auto* block = static_cast<unsigned char*>(p) - HEADER;
    g_inUse -= *reinterpret_cast<std::size_t*>(block);
    std::free(block);
}

// A file of about `bytes` bytes: the header, then `body(out, budget)`.
template <typename Body>
std::string WriteFile(const char* name, std::size_t bytes, Body body) {
    const std::string path = (std::filesystem::path(X_FILE_BENCH_DIR) / name).string();
    std::string text = "xof 0303txt 0032\n";
    body(text, bytes - 64);
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

std::string WriteBytes(const char* name, const std::string& bytes) {
    const std::string path = (std::filesystem::path(X_FILE_BENCH_DIR) / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// Index lists as short as the format allows: one digit and a comma.
void AppendCorners(std::string& text, std::size_t corners, std::uint32_t modulo) {
    for (std::size_t i = 0; i < corners; ++i) {
        text += static_cast<char>('0' + i % modulo);
        text += i + 1 < corners ? ',' : ';';
    }
    text += ";\n";
}

// The tester's file: one face whose corners make a fan of triangles.
std::string OneFanFace(std::size_t bytes) {
    return WriteFile("one_fan_face.x", bytes, [](std::string& t, std::size_t budget) {
        const std::size_t corners = budget / 2 - 32;
        t += "Mesh {\n3;\n0;0;0;,\n1;0;0;,\n0;1;0;;\n1;\n" + std::to_string(corners) + ";";
        AppendCorners(t, corners, 3);
        t += "}\n";
    });
}

// As many triangles as fit, each "3;a,b,c;,".
std::string ManyTriangles(std::size_t bytes) {
    return WriteFile("many_triangles.x", bytes, [](std::string& t, std::size_t budget) {
        const std::size_t faces = budget / 9;
        t += "Mesh {\n3;\n0;0;0;,\n1;0;0;,\n0;1;0;;\n" + std::to_string(faces) + ";\n";
        for (std::size_t f = 0; f < faces; ++f) {
            t += f + 1 < faces ? "3;0,1,2;," : "3;0,1,2;;\n";
        }
        t += "}\n";
    });
}

// One fan face whose every corner is a (position, normal) pair of its own,
// so that each corner becomes a vertex: 2000 positions and 2000 normals,
// corner k at position k % 2000 with normal k / 2000.
std::string DistinctCornersWithNormals(std::size_t bytes) {
    return WriteFile("distinct_corners.x", bytes, [](std::string& t, std::size_t budget) {
        constexpr std::size_t SIDE = 2000;
        std::string vectors = std::to_string(SIDE) + ";\n";
        for (std::size_t i = 0; i < SIDE; ++i) {
            vectors += std::to_string(i) + ";0;0;" + (i + 1 < SIDE ? "," : ";\n");
        }
        const std::size_t corners = (budget - 2 * vectors.size()) / 10;
        auto faces = [&](auto indexOf) {
            std::string f = "1;\n" + std::to_string(corners) + ";";
            for (std::size_t k = 0; k < corners; ++k) {
                f += std::to_string(indexOf(k));
                f += k + 1 < corners ? "," : ";;\n";
            }
            return f;
        };
        t += "Mesh {\n" + vectors + faces([](std::size_t k) { return k % SIDE; });
        t += "MeshNormals {\n" + vectors + faces([](std::size_t k) { return k / SIDE; }) + "}\n}\n";
    });
}

// The binary form of the files above. Every index takes 4 bytes here, so
// the same mesh is about twice the text's size; at the limit it has half the
// corners.
const std::vector<double> TRIANGLE_POSITIONS = {0, 0, 0, 1, 0, 0, 0, 1, 0};

std::string BinaryOneFanFace(std::size_t bytes) {
    const std::size_t corners = (bytes - 128) / 4;
    std::vector<std::uint32_t> face = {1, static_cast<std::uint32_t>(corners)};
    for (std::size_t i = 0; i < corners; ++i) {
        face.push_back(static_cast<std::uint32_t>(i % 3));
    }
    xfile::XBinaryWriter w;
    w.Open("Mesh").Integers({3}).Floats(TRIANGLE_POSITIONS).Integers(face).Close();
    return w.Bytes();
}

std::string BinaryManyTriangles(std::size_t bytes) {
    const std::size_t faces = (bytes - 128) / 16;
    std::vector<std::uint32_t> list = {static_cast<std::uint32_t>(faces)};
    for (std::size_t f = 0; f < faces; ++f) {
        list.insert(list.end(), {3, 0, 1, 2});
    }
    xfile::XBinaryWriter w;
    w.Open("Mesh").Integers({3}).Floats(TRIANGLE_POSITIONS).Integers(list).Close();
    return w.Bytes();
}

std::string BinaryDistinctCornersWithNormals(std::size_t bytes) {
    constexpr std::size_t SIDE = 2000;
    std::vector<double> vectors;
    for (std::size_t i = 0; i < SIDE; ++i) {
        vectors.insert(vectors.end(), {static_cast<double>(i), 0.0, 0.0});
    }
    const std::size_t corners = (bytes - 2 * 12 * SIDE - 256) / 8;
    auto face = [&](auto indexOf) {
        std::vector<std::uint32_t> f = {1, static_cast<std::uint32_t>(corners)};
        for (std::size_t k = 0; k < corners; ++k) {
            f.push_back(static_cast<std::uint32_t>(indexOf(k)));
        }
        return f;
    };
    xfile::XBinaryWriter w;
    w.Open("Mesh").Integers({SIDE}).Floats(vectors).Integers(face([](std::size_t k) { return k % SIDE; }));
    w.Open("MeshNormals").Integers({SIDE}).Floats(vectors).Integers(face([](std::size_t k) { return k / SIDE; }));
    w.Close().Close();
    return w.Bytes();
}

void ReadAndMeasure(benchmark::State& state, const std::string& path) {
    const auto fileBytes = static_cast<double>(std::filesystem::file_size(path));
    std::size_t peak = 0;
    for (auto _ : state) {
        xfile::XMesh mesh;
        std::string error;
        const std::size_t before = g_inUse;
        g_peak = g_inUse;
        if (!xfile::ReadXFile(path, mesh, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        peak = g_peak - before;
        benchmark::DoNotOptimize(mesh.indices.data());
    }
    state.counters["file_MiB"] = fileBytes / (1 << 20);
    state.counters["peak_MiB"] = static_cast<double>(peak) / (1 << 20);
    state.counters["peak_per_file_byte"] = static_cast<double>(peak) / fileBytes;
}

// A compressed file: `inflated` is what it inflates to, its size the limit.
void ReadCompressedAndMeasure(benchmark::State& state, const char* name, const std::string& inflated) {
    ReadAndMeasure(state, WriteBytes(name, xfile::CompressXFile(inflated)));
    const auto inflatedBytes = static_cast<double>(inflated.size());
    state.counters["inflated_MiB"] = inflatedBytes / (1 << 20);
    state.counters["peak_per_inflated_byte"] = state.counters["peak_MiB"] * (1 << 20) / inflatedBytes;
}

constexpr std::size_t LARGEST = static_cast<std::size_t>(xfile::MAX_X_FILE_BYTES);

void BM_ReadOneFanFace(benchmark::State& state) { ReadAndMeasure(state, OneFanFace(LARGEST)); }
BENCHMARK(BM_ReadOneFanFace)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ReadManyTriangles(benchmark::State& state) { ReadAndMeasure(state, ManyTriangles(LARGEST)); }
BENCHMARK(BM_ReadManyTriangles)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ReadDistinctCornersWithNormals(benchmark::State& state) {
    ReadAndMeasure(state, DistinctCornersWithNormals(LARGEST));
}
BENCHMARK(BM_ReadDistinctCornersWithNormals)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ReadBinaryOneFanFace(benchmark::State& state) {
    ReadAndMeasure(state, WriteBytes("binary_one_fan_face.x", BinaryOneFanFace(LARGEST)));
}
BENCHMARK(BM_ReadBinaryOneFanFace)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ReadBinaryManyTriangles(benchmark::State& state) {
    ReadAndMeasure(state, WriteBytes("binary_many_triangles.x", BinaryManyTriangles(LARGEST)));
}
BENCHMARK(BM_ReadBinaryManyTriangles)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ReadBinaryDistinctCornersWithNormals(benchmark::State& state) {
    ReadAndMeasure(state, WriteBytes("binary_distinct_corners.x", BinaryDistinctCornersWithNormals(LARGEST)));
}
BENCHMARK(BM_ReadBinaryDistinctCornersWithNormals)->Unit(benchmark::kMillisecond)->Iterations(1);

// Compressed files that inflate to the limit: the binary files above, and
// the text file whose peak is the highest per byte.
void BM_ReadCompressedBinaryOneFanFace(benchmark::State& state) {
    ReadCompressedAndMeasure(state, "bzip_one_fan_face.x", BinaryOneFanFace(LARGEST));
}
BENCHMARK(BM_ReadCompressedBinaryOneFanFace)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ReadCompressedBinaryManyTriangles(benchmark::State& state) {
    ReadCompressedAndMeasure(state, "bzip_many_triangles.x", BinaryManyTriangles(LARGEST));
}
BENCHMARK(BM_ReadCompressedBinaryManyTriangles)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ReadCompressedTextOneFanFace(benchmark::State& state) {
    const std::string path = OneFanFace(LARGEST);
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ReadCompressedAndMeasure(state, "tzip_one_fan_face.x", text);
}
BENCHMARK(BM_ReadCompressedTextOneFanFace)->Unit(benchmark::kMillisecond)->Iterations(1);

// Meshes of other exporters, for comparison.
void BM_ReadExporterMesh(benchmark::State& state, const char* name) {
    ReadAndMeasure(state, std::string(X_FILE_TESTDATA_DIR) + "/" + name);
}
BENCHMARK_CAPTURE(BM_ReadExporterMesh, Testwuson, "Testwuson.X")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadExporterMesh, anim_test, "anim_test.x")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadExporterMesh, fromtruespace_bin32, "fromtruespace_bin32.x")->Unit(benchmark::kMillisecond);

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { Free(p); }
void operator delete[](void* p) noexcept { Free(p); }
void operator delete(void* p, std::size_t) noexcept { Free(p); }
void operator delete[](void* p, std::size_t) noexcept { Free(p); }
