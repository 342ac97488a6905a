/* Decodes an Ogg Vorbis file with Tremor, the integer decoder, and writes its
 * samples as interleaved signed 16-bit little-endian PCM; the first line of
 * stderr is "rate channels". A program of its own: Tremor's function names
 * are those of the vorbisfile library that SDL_mixer links.
 * Usage: tremor_decode in.ogg out.raw */
#include <stdio.h>
#include <tremor/ivorbisfile.h>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    FILE* in = fopen(argv[1], "rb");
    FILE* out = fopen(argv[2], "wb");
    OggVorbis_File vf;
    if (!in || !out || ov_open(in, &vf, NULL, 0) != 0)
        return 1;
    vorbis_info* info = ov_info(&vf, -1);
    fprintf(stderr, "%ld %d\n", info->rate, info->channels);
    char buffer[4096];
    int section;
    long got;
    while ((got = ov_read(&vf, buffer, sizeof buffer, &section)) > 0)
        fwrite(buffer, 1, (size_t)got, out);
    ov_clear(&vf);
    fclose(out);
    return got < 0 ? 1 : 0;
}
