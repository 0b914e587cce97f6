# The warnings every build of ours compiles with: the native one, the real-mode
# one and the web one. Beyond -Wall -Wextra, those that find real faults in
# code like ours: a name hiding another, a cast that does not say what it
# does, a case falling into the next unmarked, a class deleted through its
# base without a virtual destructor.
add_compile_options(-Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wimplicit-fallthrough
                    $<$<COMPILE_LANGUAGE:CXX>:-Wold-style-cast>)
