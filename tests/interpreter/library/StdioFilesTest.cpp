// Script files: reading and writing in the game folder, names that are
// refused (.., absolute, empty, links that lead out of the folder, with and
// without openat2), the nine slots, writes that replace a file only whole on
// fclose, and every stdio built-in on open, closed and unknown streams.
#include "LibraryFixture.h"

#include "interpreter/library/file_table.h"
#include "interpreter/library/stdio_library.h"
#include "interpreter/memory/script_handles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace {

// Runs the stdio built-ins against real files in a fresh temporary directory and checks both what
// they return and what is on disk afterwards. The fixture makes a game folder and a sibling
// outside folder holding a known file, points the file table at the game folder, and picks one of
// two ways of resolving names from the test parameter, so each test runs once per way. A test
// opens a stream, hands its handle to the built-ins, and reads the files back with host calls that
// bypass the file table. The table outlives a single test, so teardown closes its streams before
// the directory is removed.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// The stream is a temporary, so it is flushed and closed at the end of the statement and the
// content can be read back at once. An existing file is truncated first.
void write_file(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// Sorted because readdir promises no order, which lets tests compare the result with a literal
// list. Hidden entries are kept, so a leftover temporary file shows up; a folder that cannot be
// opened gives an empty list.
std::vector<std::string> listing(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* directory = opendir(folder.c_str())) {
    while (dirent* entry = readdir(directory))
      if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
        names.push_back(entry->d_name);
    closedir(directory);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Uses lstat so that a symbolic link is unlinked itself; following folder-link would otherwise
// descend into its target. Children go first because rmdir only takes an empty directory, and a
// path that does not exist is ignored.
void remove_tree(const std::string& path) {
  struct stat status;
  if (lstat(path.c_str(), &status) != 0)
    return;
  if (S_ISDIR(status.st_mode)) {
    for (const std::string& name : listing(path))
      remove_tree(path + "/" + name);
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

// The bool parameter goes to file_table_use_openat2 in SetUp, so both ways of opening a name must
// satisfy the same expectations.
class StdioFiles : public LibraryFixture, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    LibraryFixture::SetUp();
    char pattern[] = "/tmp/pel-files-XXXXXX";
    // mkdtemp overwrites the X characters in place, so the pattern has to be a writable array. If
    // it fails, root stays empty and remove_tree in TearDown finds nothing to delete.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    game = root + "/game";
    outside = root + "/outside";
    mkdir(game.c_str(), 0755);
    mkdir(outside.c_str(), 0755);
    // Tests that try to leave the game folder check afterwards that this content is unchanged.
    write_file(outside + "/secret.txt", "secret");
    file_table_set_folder(game.c_str());
    file_table_use_openat2(GetParam());
  }
  void TearDown() override {
    // Closing comes before the folder is unset and the tree deleted, because a stream still open
    // for writing is put in place in the game folder when the table closes.
    file_table_close_all();
    file_table_set_folder(nullptr);
    // Puts the switch back on, so that the false parameter does not carry over to whatever runs
    // next.
    file_table_use_openat2(true);
    remove_tree(root);
    LibraryFixture::TearDown();
  }

  ScriptValue open(const std::string& path, const char* mode) {
    return stdio_fopen(ArgumentList{pointer_arg(text(path)), pointer_arg(text(mode))});
  }
  static uint32_t handle(const ScriptValue& stream) { return stream.w[0]; }
  // Builds a stream argument from a bare handle by repeating it in address and both bounds, the
  // same three equal words that fopen returns.
  static ScriptValue stream_arg(uint32_t handle) { return pointer_arg({handle, handle, handle}); }
  int close(uint32_t stream) { return stdio_fclose(ArgumentList{stream_arg(stream)}).i[0]; }
  // The built-in takes one flat list, so the values are appended one by one after stream and
  // format. With the default empty list the loop does nothing and the format stands alone.
  int print(uint32_t stream, const std::string& format, const ArgumentList& values = {}) {
    ArgumentList arguments;
    arguments.add(stream_arg(stream)).add(text(format));
    ScriptArguments rest = values;
    for (int i = 0; i < rest.count(); i++)
      arguments.add(rest.value(i));
    return stdio_fprintf(arguments).i[0];
  }

  // game and outside are siblings under root, so "../outside" seen from the game folder is a real
  // path that an unconfined open would reach.
  std::string root, game, outside;
};

TEST_P(StdioFiles, AScriptWritesAndReadsFilesInTheGameFolder) {
  ScriptValue out = open("save.txt", "w");
  ASSERT_NE(handle(out), 0u);
  EXPECT_EQ(out.w[1], out.w[0]);  // the three words of a stream are its handle
  EXPECT_EQ(out.w[2], out.w[0]);
  // "score 1200 name ann" is 19 characters and the newline makes 20.
  EXPECT_EQ(print(handle(out), "score %d name %s\n", {int_arg(1200), pointer_arg(text("ann"))}), 20);
  // A successful fputs is expected to give 1, not the number of characters written.
  EXPECT_EQ(stdio_fputs(ArgumentList{pointer_arg(text("second line\n")), stream_arg(handle(out))}).i[0], 1);
  EXPECT_EQ(stdio_fputc(ArgumentList{int_arg('!'), stream_arg(handle(out))}).i[0], '!');
  EXPECT_EQ(close(handle(out)), 0);
  EXPECT_EQ(read_file(game + "/save.txt"), "score 1200 name ann\nsecond line\n!");

  // A folder part of the name is dropped; backslashes count as slashes.
  ScriptValue in = open("saves\\old/save.txt", "r");
  ASSERT_NE(handle(in), 0u);
  ScriptPointer score = block(4), name = block(16), line = block(64);
  ArgumentList scan{stream_arg(handle(in)), pointer_arg(text("score %d name %s")), pointer_arg(score),
                    pointer_arg(name)};
  // %s stops at white space and leaves it unread, so the fgetc below still gets the newline after
  // "ann".
  EXPECT_EQ(stdio_fscanf(scan).i[0], 2);
  EXPECT_EQ(*reinterpret_cast<int32_t*>(bytes(score)), 1200);
  EXPECT_EQ(string_at(name), "ann");
  EXPECT_EQ(stdio_fgetc(ArgumentList{stream_arg(handle(in))}).i[0], '\n');
  ScriptValue got = stdio_fgets(ArgumentList{pointer_arg(line), int_arg(64), stream_arg(handle(in))});
  // fgets hands back the destination pointer with its bounds, not just the address.
  EXPECT_EQ(got.w[0], line.address);
  EXPECT_EQ(got.w[2], line.upper);
  EXPECT_EQ(string_at(line), "second line\n");
  // 20 bytes of the first line plus 12 of "second line\n" put the position at 32, just before the
  // '!'.
  EXPECT_EQ(stdio_ftell(ArgumentList{stream_arg(handle(in))}).i[0], 32);
  EXPECT_EQ(stdio_feof(ArgumentList{stream_arg(handle(in))}).i[0], 0);
  EXPECT_EQ(stdio_fgetc(ArgumentList{stream_arg(handle(in))}).i[0], '!');
  EXPECT_EQ(stdio_fgetc(ArgumentList{stream_arg(handle(in))}).i[0], -1);
  // End of file is noted only once a read has failed: it was still 0 with '!' unread, and turns
  // non-zero after the fgetc that gave -1.
  EXPECT_NE(stdio_feof(ArgumentList{stream_arg(handle(in))}).i[0], 0);
  // Offset 6 from the start is the '1' of "score 1200". The successful read that follows also
  // shows that seeking gets the stream out of its end-of-file state.
  EXPECT_EQ(stdio_fseek(ArgumentList{stream_arg(handle(in)), int_arg(6), int_arg(0)}).i[0], 0);
  EXPECT_EQ(stdio_fgetc(ArgumentList{stream_arg(handle(in))}).i[0], '1');
  // The position is 7 here, so moving back 100 would land before the start of the file and is
  // refused. The next call fails because 7 is not a known origin.
  EXPECT_EQ(stdio_fseek(ArgumentList{stream_arg(handle(in)), int_arg(-100), int_arg(1)}).i[0], -1);
  EXPECT_EQ(stdio_fseek(ArgumentList{stream_arg(handle(in)), int_arg(0), int_arg(7)}).i[0], -1);
  EXPECT_EQ(close(handle(in)), 0);
  // One entry means that no "saves" folder was created for the read and that the write left no
  // temporary file.
  EXPECT_EQ(listing(game), std::vector<std::string>{"save.txt"});
}

TEST_P(StdioFiles, ANameOpensItsLastComponentInTheGameFolder) {
  ASSERT_EQ(symlink((outside + "/secret.txt").c_str(), (game + "/absolute-link").c_str()), 0);
  ASSERT_EQ(symlink("../outside/secret.txt", (game + "/relative-link").c_str()), 0);
  ASSERT_EQ(symlink("../outside/new.txt", (game + "/dangling-link").c_str()), 0);
  ASSERT_EQ(symlink("../outside", (game + "/folder-link").c_str()), 0);
  // Kept in alphabetical order because it is compared with the sorted result of listing().
  const std::vector<std::string> links = {"absolute-link", "dangling-link", "folder-link", "relative-link"};
  // What a name opens in the game folder.
  const struct {
    const char* name;
    // The part after the last slash or backslash. "C:x" has no separator and stays whole, and
    // "..." is an ordinary name, unlike "..".
    const char* file;
  } opened[] = {
      {"\\My Documents\\save.txt", "save.txt"},
      {"C:\\Games\\x.txt", "x.txt"},
      {"/Storage Card/x.txt", "x.txt"},
      {"saves\\old/slot 1.dat", "slot 1.dat"},
      {"../x", "x"},
      {"..\\x", "x"},
      {"/etc/passwd", "passwd"},
      {"\\etc\\passwd", "passwd"},
      {"a/../b", "b"},
      {"../outside/secret.txt", "secret.txt"},
      {"folder-link/secret.txt", "secret.txt"},
      {"/proc/self/mem", "mem"},
      {"C:x", "C:x"},
      {"...", "..."},
  };
  for (const auto& entry : opened) {
    SCOPED_TRACE(entry.name);
    uint32_t out = handle(open(entry.name, "w"));
    ASSERT_NE(out, 0u);
    // Each file gets the name it was opened by as content, so the checks below tell which entry
    // produced it, even where two entries share a file.
    EXPECT_EQ(stdio_fputs(ArgumentList{pointer_arg(text(entry.name)), stream_arg(out)}).i[0], 1);
    EXPECT_EQ(close(out), 0);
    EXPECT_EQ(read_file(game + "/" + entry.file), entry.name);
    uint32_t in = handle(open(entry.name, "r"));
    ASSERT_NE(in, 0u);
    ScriptPointer line = block(64);
    stdio_fgets(ArgumentList{pointer_arg(line), int_arg(64), stream_arg(in)});
    EXPECT_EQ(string_at(line), entry.name);
    EXPECT_EQ(close(in), 0);
    // Several entries map to the same file, such as x.txt or passwd. Deleting it makes each entry
    // create its own, and leaves only the links for the listing at the end.
    ASSERT_EQ(unlink((game + "/" + entry.file).c_str()), 0);
  }
  // Names without a last component, and links that lead out of the folder.
  const char* refused[] = {
      "",    ".",   "..",   "a/..",  "..\\", "save/", "dir\\.", "C:\\",
      "absolute-link", "relative-link", "dangling-link", "x\\absolute-link", "/etc/relative-link", "folder-link",
  };
  // The modes cover reading, creating, appending and updating, since a link could be followed by
  // any of them.
  for (const char* mode : {"r", "w", "a", "r+", "w+"}) {
    for (const char* name : refused) {
      ScriptValue stream = open(name, mode);
      EXPECT_EQ(handle(stream), 0u) << "\"" << name << "\" mode " << mode;
      EXPECT_EQ(stream.w[2], 0u);
    }
  }
  EXPECT_EQ(handle(open(std::string(256, 'n'), "w")), 0u);  // more than the slot's 255 characters
  // A refused open must not use up one of the table's slots.
  EXPECT_EQ(file_table_open_count(), 0);
  EXPECT_EQ(read_file(outside + "/secret.txt"), "secret");
  // Following dangling-link in a writing mode would have created new.txt here, which the check of
  // secret.txt alone would miss.
  EXPECT_EQ(listing(outside), std::vector<std::string>{"secret.txt"});
  EXPECT_EQ(listing(game), links);
  // A null name or mode.
  EXPECT_EQ(handle(stdio_fopen(ArgumentList{pointer_arg({}), pointer_arg(text("r"))})), 0u);
  EXPECT_EQ(handle(stdio_fopen(ArgumentList{pointer_arg(text("x")), pointer_arg({})})), 0u);
  // "q" is not a mode, so the open fails although the name itself is acceptable.
  EXPECT_EQ(handle(open("x", "q")), 0u);
}

TEST_P(StdioFiles, LinksInsideTheFolderAndOtherCasesOfANameAreFollowed) {
  write_file(game + "/Target.TXT", "inside");
  ASSERT_EQ(symlink("Target.TXT", (game + "/link.txt").c_str()), 0);
  ScriptPointer line = block(16);
  // The first name goes through a link whose target stays in the folder; the other two differ from
  // Target.TXT only in letter case.
  for (const char* name : {"link.txt", "target.txt", "TARGET.txt"}) {
    ScriptValue in = open(name, "r");
    ASSERT_NE(handle(in), 0u) << name;
    stdio_fgets(ArgumentList{pointer_arg(line), int_arg(16), stream_arg(handle(in))});
    EXPECT_EQ(string_at(line), "inside") << name;
    close(handle(in));
  }
  // A write to another case of the name replaces that file.
  ScriptValue out = open("TARGET.txt", "w");
  print(handle(out), "new");
  close(handle(out));
  EXPECT_EQ(read_file(game + "/Target.TXT"), "new");
  // Still two entries: the write made no second file spelled TARGET.txt. Byte order puts the
  // capital T before the small l.
  EXPECT_EQ(listing(game), (std::vector<std::string>{"Target.TXT", "link.txt"}));
  // Not a regular file: a folder, a pipe (opened without waiting for a writer).
  mkdir((game + "/folder").c_str(), 0755);
  ASSERT_EQ(mkfifo((game + "/pipe").c_str(), 0644), 0);
  for (const char* mode : {"r", "w", "a"}) {
    EXPECT_EQ(handle(open("folder", mode)), 0u);
    EXPECT_EQ(handle(open("pipe", mode)), 0u);
  }
}

TEST_P(StdioFiles, NineSlots) {
  std::vector<uint32_t> streams;
  for (int i = 1; i <= 9; i++) {
    // Each stream stays open, since the slots are only used up while nobody closes them.
    ScriptValue stream = open("file" + std::to_string(i), "w");
    ASSERT_NE(handle(stream), 0u) << i;
    streams.push_back(handle(stream));
  }
  // Written by the host, so it needs no slot, and gives the refused open below something it could
  // wrongly truncate.
  write_file(game + "/tenth", "kept");
  EXPECT_EQ(handle(open("tenth", "w")), 0u);
  EXPECT_EQ(handle(open("eleventh", "w")), 0u);
  EXPECT_EQ(read_file(game + "/tenth"), "kept");  // nothing was opened or truncated
  EXPECT_EQ(file_table_open_count(), 9);
  // The same name gives its stream again, whatever the mode.
  EXPECT_EQ(handle(open("file3", "r")), streams[2]);
  // streams[2] belongs to file3 because the names count from 1. Opening file3 a second time added
  // no extra claim, so a single close ends the stream and the next one fails.
  EXPECT_EQ(close(streams[2]), 0);
  EXPECT_EQ(close(streams[2]), -1);  // closed: no longer in the table
  ScriptValue tenth = open("tenth", "a");
  EXPECT_NE(handle(tenth), 0u);
  EXPECT_NE(handle(tenth), streams[2]);  // a closed stream's handle is never given again
  file_table_close_all();
  EXPECT_EQ(file_table_open_count(), 0);
}

// An open that gets no handle for its stream fails whole: the file it
// would have written keeps its contents, and no temporary file stays.
TEST_P(StdioFiles, AnOpenWithoutAHandleLeavesTheFileAsItWas) {
  write_file(game + "/save.txt", "old contents");
  static int placeholder;
  std::vector<uint32_t> taken;
  // Takes handles until none is left, which script_handle_new reports as 0. The placeholder only
  // gives them something to refer to.
  for (uint32_t h; (h = script_handle_new(SCRIPT_HANDLE_STREAM, &placeholder)) != 0;)
    taken.push_back(h);
  // One name exists and the other does not, so the listing below shows both that nothing was lost
  // and that nothing was created.
  EXPECT_EQ(handle(open("save.txt", "w")), 0u);
  EXPECT_EQ(handle(open("new.txt", "w")), 0u);
  // The handles must be given back, or later opens in this process would find none free.
  for (uint32_t h : taken)
    script_handle_release(h);
  EXPECT_EQ(read_file(game + "/save.txt"), "old contents");
  EXPECT_EQ(listing(game), std::vector<std::string>{"save.txt"});
  EXPECT_EQ(file_table_open_count(), 0);
}

TEST_P(StdioFiles, AWriteReplacesTheFileOnlyWholeWhenClosed) {
  write_file(game + "/save.txt", "old contents");
  // chmod is not subject to the umask, so the mode is exactly 0640 and the check after the close
  // shows that the replacement file took it over.
  chmod((game + "/save.txt").c_str(), 0640);
  ScriptValue out = open("save.txt", "w");
  print(handle(out), "new");
  stdio_fputs(ArgumentList{pointer_arg(text(" data")), stream_arg(handle(out))});
  // The old text is still there after two writes, because the new data becomes visible under the
  // name only at fclose.
  EXPECT_EQ(read_file(game + "/save.txt"), "old contents");
  EXPECT_EQ(close(handle(out)), 0);
  EXPECT_EQ(read_file(game + "/save.txt"), "new data");
  struct stat status;
  stat((game + "/save.txt").c_str(), &status);
  EXPECT_EQ(status.st_mode & 0777, 0640u);

  ScriptValue append = open("save.txt", "a");
  print(handle(append), "+more");
  // Appending is held back in the same way: the file reads "new data" until the close turns it
  // into "new data+more".
  EXPECT_EQ(read_file(game + "/save.txt"), "new data");
  close(handle(append));
  EXPECT_EQ(read_file(game + "/save.txt"), "new data+more");

  ScriptValue update = open("save.txt", "r+");
  ScriptPointer word = block(4);
  EXPECT_EQ(stdio_fread(ArgumentList{pointer_arg(word), int_arg(1), int_arg(3), stream_arg(handle(update))}).i[0], 3);
  EXPECT_EQ(bytes_at(word, 3), "new");
  // C requires a seek between reading and writing on an update stream. Going back to 0 makes "NEW"
  // overwrite "new" while the rest of the file stays.
  stdio_fseek(ArgumentList{stream_arg(handle(update)), int_arg(0), int_arg(0)});
  print(handle(update), "NEW");
  close(handle(update));
  EXPECT_EQ(read_file(game + "/save.txt"), "NEW data+more");
  // r+ needs an existing file and does not create one.
  EXPECT_EQ(handle(open("missing.txt", "r+")), 0u);

  // A stream still open when the table closes is put in place then; the
  // folder never keeps a temporary file.
  ScriptValue left_open = open("later.txt", "w+");
  print(handle(left_open), "later");
  EXPECT_EQ(listing(game).size(), 2u);  // save.txt and the temporary file
  file_table_close_all();
  EXPECT_EQ(read_file(game + "/later.txt"), "later");
  EXPECT_EQ(listing(game), (std::vector<std::string>{"later.txt", "save.txt"}));
}

TEST_P(StdioFiles, FreopenIsConfinedAndKeepsTheStream) {
  write_file(game + "/first.txt", "1");
  write_file(game + "/second.txt", "2");
  uint32_t stream = handle(open("first.txt", "r"));
  ASSERT_NE(stream, 0u);
  ScriptValue again = stdio_freopen(
      ArgumentList{pointer_arg(text("dir/second.txt")), pointer_arg(text("r")), stream_arg(stream)});
  // The script's old handle must keep working, so freopen changes the file behind it instead of
  // giving out a new one.
  EXPECT_EQ(handle(again), stream);
  EXPECT_EQ(stdio_fgetc(ArgumentList{stream_arg(stream)}).i[0], '2');
  // A refused name closes the stream and empties its slot.
  EXPECT_EQ(handle(stdio_freopen(ArgumentList{pointer_arg(text("../outside/")), pointer_arg(text("w")),
                                              stream_arg(stream)})),
            0u);
  // The handle is unknown from here on, hence -1 as for a closed stream.
  EXPECT_EQ(stdio_fgetc(ArgumentList{stream_arg(stream)}).i[0], -1);
  EXPECT_EQ(file_table_open_count(), 0);
  EXPECT_EQ(read_file(outside + "/secret.txt"), "secret");
  // first.txt exists and could be opened, so this failure comes from the stream, which the refused
  // name above has already closed.
  EXPECT_EQ(handle(stdio_freopen(ArgumentList{pointer_arg(text("first.txt")), pointer_arg(text("r")),
                                              stream_arg(stream)})),
            0u);
}

TEST_P(StdioFiles, UnknownStreamsGetFixedResults) {
  uint32_t closed = handle(open("c.txt", "w"));
  close(closed);
  ScriptPointer buffer = block(8);
  // No stream at all, a number never given out here, one with the top bit set, and a handle that
  // was valid until its close.
  for (uint32_t stream : {0u, 12345u, 0x80000001u, closed}) {
    ScriptValue s = stream_arg(stream);
    // End of file is reported as reached, so a script that loops until feof stops on a bad stream.
    EXPECT_EQ(stdio_feof(ArgumentList{s}).i[0], 1);
    EXPECT_EQ(stdio_ftell(ArgumentList{s}).i[0], -1);
    EXPECT_EQ(stdio_fgetc(ArgumentList{s}).i[0], -1);
    EXPECT_EQ(stdio_fputc(ArgumentList{int_arg('x'), s}).i[0], -1);
    EXPECT_EQ(stdio_fputs(ArgumentList{pointer_arg(text("x")), s}).i[0], -1);
    EXPECT_EQ(stdio_fgets(ArgumentList{pointer_arg(buffer), int_arg(8), s}).w[0], 0u);
    EXPECT_EQ(stdio_fread(ArgumentList{pointer_arg(buffer), int_arg(1), int_arg(8), s}).i[0], 0);
    EXPECT_EQ(stdio_fwrite(ArgumentList{pointer_arg(buffer), int_arg(1), int_arg(8), s}).i[0], 0);
    EXPECT_EQ(stdio_fseek(ArgumentList{s, int_arg(0), int_arg(0)}).i[0], -1);
    EXPECT_EQ(stdio_fclose(ArgumentList{s}).i[0], -1);
    // fprintf gives 0 here, while fputs, fputc and fscanf give -1.
    EXPECT_EQ(stdio_fprintf(ArgumentList{s, pointer_arg(text("abc"))}).i[0], 0);
    EXPECT_EQ(stdio_fscanf(ArgumentList{s, pointer_arg(text("%d")), pointer_arg(buffer)}).i[0], -1);
    // Closing the empty "w" stream has created c.txt, so the name is good and the stream is the
    // reason for the refusal.
    EXPECT_EQ(stdio_freopen(ArgumentList{pointer_arg(text("c.txt")), pointer_arg(text("r")), s}).w[0], 0u);
  }
  write_file(game + "/a", "a");
  // Refused although "a" exists and "b" is free; the listing confirms that nothing was renamed.
  EXPECT_EQ(stdio_rename(ArgumentList{pointer_arg(text("a")), pointer_arg(text("b"))}).i[0], -1);
  EXPECT_EQ(listing(game), (std::vector<std::string>{"a", "c.txt"}));
}

TEST_P(StdioFiles, CountsAreCutToTheBuffersRoom) {
  write_file(game + "/data", std::string(100, 'd') + "\n");
  uint32_t in = handle(open("data", "r"));
  ScriptPointer guarded = block(16);
  std::memset(bytes(guarded), '#', 16);
  // An 8-byte window with 4 guard bytes on each side, so a write past either bound changes a '#'.
  ScriptPointer eight = {guarded.address + 4, guarded.address + 4, guarded.address + 12};
  EXPECT_EQ(stdio_fread(ArgumentList{pointer_arg(eight), int_arg(1), int_arg(100), stream_arg(in)}).i[0], 8);
  // Only whole items are read: 8 bytes of room hold two items of 3.
  EXPECT_EQ(stdio_fread(ArgumentList{pointer_arg(eight), int_arg(3), int_arg(100), stream_arg(in)}).i[0], 2);
  // 0x10000 times 0x10000 is 2^32, which wraps to 0 in 32 bits. A single item is already larger
  // than the room, so the count is 0 and the window keeps its bytes.
  EXPECT_EQ(stdio_fread(ArgumentList{pointer_arg(eight), int_arg(0x10000), int_arg(0x10000), stream_arg(in)}).i[0], 0);
  EXPECT_EQ(bytes_at(guarded, 16), "####dddddddd####");
  // The limit of 1000 is cut to 8: seven characters and the terminator. The newline is too far
  // ahead to end the line.
  ScriptValue got = stdio_fgets(ArgumentList{pointer_arg(eight), int_arg(1000), stream_arg(in)});
  EXPECT_EQ(got.w[0], eight.address);
  EXPECT_EQ(bytes_at(guarded, 16), std::string("####ddddddd\0####", 16));
  // The address is 2 past the upper bound, so there is no room even for a terminator and the
  // result is null.
  ScriptPointer outside_bounds = {guarded.address + 14, guarded.address, guarded.address + 12};
  EXPECT_EQ(stdio_fgets(ArgumentList{pointer_arg(outside_bounds), int_arg(10), stream_arg(in)}).w[0], 0u);
  close(in);

  uint32_t out = handle(open("out", "w"));
  // The window holds 8 bytes, so 4 of the 100 two-byte items are written, the terminator from
  // fgets among them.
  EXPECT_EQ(stdio_fwrite(ArgumentList{pointer_arg(eight), int_arg(2), int_arg(100), stream_arg(out)}).i[0], 4);
  close(out);
  EXPECT_EQ(read_file(game + "/out"), std::string("ddddddd\0", 8));
}

TEST_P(StdioFiles, ScanningGivesReadAheadBackToTheStream) {
  write_file(game + "/mixed", "12abc 0x 7");
  uint32_t in = handle(open("mixed", "r"));
  ScriptPointer number = block(4);
  // %d has to read the 'a' to see that 12 has ended; the fgetc below gets it back.
  EXPECT_EQ(stdio_fscanf(ArgumentList{stream_arg(in), pointer_arg(text("%d")), pointer_arg(number)}).i[0], 1);
  EXPECT_EQ(stdio_fgetc(ArgumentList{stream_arg(in)}).i[0], 'a');
  // %*s skips "bc" and %x takes the 0 of "0x". The expected count is 2 although one value is
  // stored. With no hex digit after it, the 'x' goes back to the stream.
  EXPECT_EQ(stdio_fscanf(ArgumentList{stream_arg(in), pointer_arg(text("%*s %x")), pointer_arg(number)}).i[0], 2);
  EXPECT_EQ(stdio_fgetc(ArgumentList{stream_arg(in)}).i[0], 'x');
  EXPECT_EQ(stdio_fscanf(ArgumentList{stream_arg(in), pointer_arg(text("%d")), pointer_arg(number)}).i[0], 1);
  EXPECT_EQ(*reinterpret_cast<int32_t*>(bytes(number)), 7);
  // Nothing is left after the 7, so the scan gives -1 instead of a count of 0.
  EXPECT_EQ(stdio_fscanf(ArgumentList{stream_arg(in), pointer_arg(text("%d")), pointer_arg(number)}).i[0], -1);
  close(in);
}

INSTANTIATE_TEST_SUITE_P(OpenWith, StdioFiles, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           // Names the two runs of each test; googletest allows no spaces or
                           // punctuation in such a name.
                           return info.param ? "Openat2" : "ResolvedByHand";
                         });

}  // namespace
