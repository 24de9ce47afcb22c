# Task-aware debugging of tick86 programs built with the hosted port.
#
#   info tasks      every task: whether it is current, its name, its state
#                   with the list or the queue it waits on, its priority and
#                   base priority, its free stack (words never touched) and
#                   its record
#   task bt NAME    the backtrace of a task, also one that is switched out:
#                   by a yield, by blocking, or by a tick inside the signal
#                   handler (the frames of the interrupted code then follow
#                   "<signal handler called>"); `task bt` alone: every task
#
# and pretty-printers for TaskControlBlock, ListItem, List and Queue.
#
# Loading it is all that is needed, from the project's .gdbinit or by hand:
#   gdb -ex 'source <prefix>/share/tick86/gdb/tick86.py' ./app
# It lets the port's tick and interrupt-line signals through quietly itself.
# A switched-out task's backtrace is shown by loading its saved registers
# into the stopped thread for a moment; they are put back before the
# command ends, so the program continues as it was.

import gdb
import gdb.printing

LIST_END_KEY = 0xFFFF
STACK_PAINT_BYTE = 0xA5
# hosted_switch_context pushes rbp, rbx, r12, r13, r14, r15 and saves the
# stack pointer; above them lies the return address.
SAVED_REGISTERS = ("r15", "r14", "r13", "r12", "rbx", "rbp")
FP_CONTROL_SLOT_BYTES = 16
# The kernel's globals, kept out of the application's names, are known to
# the debugger by their assembler names: tick86_<name>.
STATE_PREFIX = "tick86_"


# The hosted port's tick arrives as the first real-time signal, application
# interrupt lines as SIGURG: passed to the program without a stop or a word,
# or every tick would stop it.
for _signal in ("SIG34", "SIGURG"):
    gdb.execute("handle %s nostop noprint pass" % _signal, to_string=True)

TASK_RECORD = "TaskControlBlock"


def _global(name):
    return gdb.parse_and_eval(STATE_PREFIX + name)


def _lookup_type(name):
    """A kernel record type, under its name at global scope or in the
    kernel's namespace."""
    for qualified in (name, "tick86::" + name, "tick86::kernel::" + name):
        try:
            return gdb.lookup_type(qualified)
        except gdb.error:
            pass
    raise gdb.GdbError("tick86: no type %s in the program" % name)


def _require_kernel():
    """Stops a command with what is missing, instead of a Python error,
    when the program has no tick86 kernel or no debug information for it."""
    try:
        gdb.parse_and_eval("&" + STATE_PREFIX + "ready_lists")
    except gdb.error:
        raise gdb.GdbError(
            "tick86: no tick86 kernel in this program (no symbol %sready_lists)" % STATE_PREFIX)
    try:
        _global("ready_lists").type.range()
        _lookup_type(TASK_RECORD)
    except (gdb.error, RuntimeError):
        raise gdb.GdbError(
            "tick86: the kernel has no debug information (the types of %s and "
            "%sready_lists are unknown): build tick86 with -g, for example with "
            "-DCMAKE_BUILD_TYPE=RelWithDebInfo or Debug" % (TASK_RECORD, STATE_PREFIX))


def _symbol_address(name):
    """The address of a function, also of one written in assembler, or None."""
    symbol = gdb.lookup_global_symbol(name)
    if symbol is not None:
        return int(symbol.value().address)
    try:
        return int(gdb.parse_and_eval("(long)&%s" % name))
    except gdb.error:
        return None


def _address(value):
    return int(value.address) if value.address is not None else 0


def _name(task):
    if int(task) == 0:
        return "(none)"
    try:
        return task["name"].string(length=16).split("\0")[0]
    except gdb.error:
        return "(unreadable)"


def _list_items(lst):
    """The items of a List, head to tail (none if not yet initialised)."""
    end = _address(lst["sentinel"])
    item = lst["sentinel"]["next"]
    seen = 0
    while int(item) != 0 and int(item) != end and seen < 10000:
        yield item
        item = item["next"]
        seen += 1


def _task_of(item):
    return item["owner"].cast(_lookup_type(TASK_RECORD).pointer())


def _kernel_lists():
    """(address, description) of every list a task's state_item can be in."""
    lists = []
    ready = _global("ready_lists")
    low, high = ready.type.range()
    for p in range(low, high + 1):
        lists.append((ready[p], "ready", p))
    delayed = _global("delayed_list")
    for name in ("delayed_list_a", "delayed_list_b"):
        lst = _global(name)
        wrapped = _address(lst) != int(delayed)
        lists.append((lst, "delayed (after the tick count wraps)" if wrapped else "delayed", None))
    lists.append((_global("suspended_list"), "suspended", None))
    lists.append((_global("deleted_task_list"), "deleted", None))
    return lists


def all_tasks():
    tasks = []
    seen = set()
    for lst, _, _ in _kernel_lists():
        for item in _list_items(lst):
            task = _task_of(item)
            if int(task) not in seen:
                seen.add(int(task))
                tasks.append(task)
    return tasks


def _queue_at_list(list_address):
    """The queue whose senders_waiting or receivers_waiting lies at the
    address, and which of the two, or (None, None)."""
    queue_type = _lookup_type("Queue")
    offsets = {}
    for field in queue_type.fields():
        if field.name in ("senders_waiting", "receivers_waiting"):
            offsets[field.name] = field.bitpos // 8
    for side, offset in offsets.items():
        candidate = gdb.Value(list_address - offset).cast(queue_type.pointer())
        if all(_list_is_sound(candidate.dereference()[name]) for name in offsets):
            return candidate, side
    return None, None


def _list_is_sound(lst):
    try:
        sentinel = lst["sentinel"]
        if int(sentinel["key"]) != LIST_END_KEY:
            return False
        head = sentinel["next"]
        return int(head) != 0 and int(head["previous"]) == _address(sentinel)
    except gdb.MemoryError:
        return False


def describe_queue(queue):
    q = queue.dereference()
    if int(q["storage_start"]) == 0:
        holder = q["holder"]
        held = "free" if int(holder) == 0 else "held by %s" % _name(holder)
        return "mutex 0x%x (%s)" % (int(queue), held)
    if int(q["item_bytes"]) == 0:
        return "semaphore 0x%x (count %d)" % (int(queue), int(q["items_held"]))
    return "queue 0x%x (%d of %d items)" % (int(queue), int(q["items_held"]), int(q["capacity"]))


def list_name(address):
    """What the list at the address is: a kernel list or a queue's."""
    ready = _global("ready_lists")
    low, high = ready.type.range()
    for p in range(low, high + 1):
        if _address(ready[p]) == address:
            return "ready_lists[%d]" % p
    for name in ("delayed_list_a", "delayed_list_b", "suspended_list", "deleted_task_list",
                 "deferred_ready_list"):
        if _address(_global(name)) == address:
            return name
    queue, side = _queue_at_list(address)
    if queue is not None:
        return "the %s of %s" % (side, describe_queue(queue))
    return "the list at 0x%x" % address


def task_state(task):
    t = task.dereference()
    home = int(t["state_item"]["home_list"])
    wait_home = int(t["wait_item"]["home_list"])
    state = "in no list"
    for lst, description, priority in _kernel_lists():
        if _address(lst) == home:
            state = description
            break
    if int(task) == int(_global("current_task")) and state == "ready":
        state = "running"
    if state.startswith("delayed"):
        state += " until tick %d" % int(t["state_item"]["key"])
    if wait_home == 0:
        return state
    if wait_home == _address(_global("deferred_ready_list")):
        return state + ", woken at interrupt level: ready when the scheduler is unlocked"
    queue, side = _queue_at_list(wait_home)
    if queue is None:
        return state + ", waiting on the list at 0x%x" % wait_home
    what = describe_queue(queue)
    if what.startswith("mutex"):
        verb = "waiting for"
    elif side == "senders_waiting":
        verb = "waiting to send to"
    else:
        verb = "waiting to receive from"
    limit = "forever" if state == "suspended" else state.replace("delayed ", "")
    return "%s %s, %s" % (verb, what, limit)


def free_stack_words(task):
    base = int(task["stack_base"])
    if base == 0:
        return 0
    inferior = gdb.selected_inferior()
    count = 0
    chunk = 256
    while True:
        try:
            data = bytes(inferior.read_memory(base + count, chunk))
        except gdb.MemoryError:
            break
        run = len(data) - len(data.lstrip(bytes([STACK_PAINT_BYTE])))
        count += run
        if run < chunk:
            break
    return count // 2


class InfoTasks(gdb.Command):
    """Lists the kernel's tasks: current (*), name, state (with the list or
queue a task waits on), priority, base priority, free stack words, record."""

    def __init__(self):
        super().__init__("info tasks", gdb.COMMAND_STATUS)

    def invoke(self, argument, from_tty):
        _require_kernel()
        tasks = all_tasks()
        if not tasks:
            print("No tasks (the kernel's lists are not set up yet).")
            return
        current = int(_global("current_task"))
        print("   %-15s %4s %4s %6s  %-14s  %s" % ("Name", "Pri", "Base", "Free", "Record", "State"))
        for task in tasks:
            print(
                "%s  %-15s %4d %4d %6d  0x%-12x  %s"
                % (
                    "*" if int(task) == current else " ",
                    _name(task),
                    int(task["priority"]),
                    int(task["base_priority"]),
                    free_stack_words(task),
                    int(task),
                    task_state(task),
                )
            )
        print("tick %d, scheduler %s" % (
            int(_global("tick_count")),
            "running" if int(_global("scheduler_running")) else "not running"))


class TaskPrefix(gdb.Command):
    """Commands about the kernel's tasks: task bt NAME."""

    def __init__(self):
        super().__init__("task", gdb.COMMAND_STACK, prefix=True)


def _find_task(name):
    for task in all_tasks():
        if _name(task) == name:
            return task
    names = ", ".join(_name(t) for t in all_tasks())
    raise gdb.GdbError("no task named '%s' (tasks: %s)" % (name, names))


def backtrace_of(task, arguments=""):
    """The backtrace of a task as text."""
    if int(task) == int(_global("current_task")):
        gdb.newest_frame().select()
        return gdb.execute("bt " + arguments, to_string=True)
    # The switch leaves a 16-byte slot of floating-point control state
    # below the six saved registers and the return address.
    sp = int(task["top_of_stack"]) + FP_CONTROL_SLOT_BYTES
    inferior = gdb.selected_inferior()
    words = [int.from_bytes(bytes(inferior.read_memory(sp + 8 * i, 8)), "little") for i in range(7)]
    saved = dict(zip(SAVED_REGISTERS, words[:6]))
    resume = words[6]
    trampoline = _symbol_address("hosted_task_entry_trampoline")
    if trampoline is not None and resume == trampoline:
        function = gdb.execute("info symbol 0x%x" % saved["r12"], to_string=True).strip()
        function = function.split(" in section ")[0]
        return "not started yet: its first resumption calls %s\n" % function
    gdb.newest_frame().select()
    names = ("rsp", "rip") + SAVED_REGISTERS
    original = {r: int(gdb.parse_and_eval("$" + r)) for r in names}
    try:
        gdb.execute("set $rsp = 0x%x" % (sp + 7 * 8), to_string=True)
        gdb.execute("set $rip = 0x%x" % resume, to_string=True)
        for register, value in saved.items():
            gdb.execute("set $%s = 0x%x" % (register, value), to_string=True)
        return gdb.execute("bt " + arguments, to_string=True)
    finally:
        for register in names:
            gdb.execute("set $%s = 0x%x" % (register, original[register]), to_string=True)
        gdb.newest_frame().select()


class TaskBacktrace(gdb.Command):
    """task bt NAME [BT-ARGUMENTS]: the backtrace of the task named NAME, also
when it is switched out. Without NAME: every task's."""

    def __init__(self):
        super().__init__("task bt", gdb.COMMAND_STACK)

    def invoke(self, argument, from_tty):
        _require_kernel()
        parts = argument.split(None, 1)
        rest = parts[1] if len(parts) > 1 else ""
        tasks = [_find_task(parts[0])] if parts else all_tasks()
        for task in tasks:
            print("Task \"%s\" (%s):" % (_name(task), task_state(task)))
            print(backtrace_of(task, rest), end="")


# --- pretty-printers ------------------------------------------------------------------


class TaskPrinter:
    def __init__(self, value):
        self.value = value

    def to_string(self):
        task = self.value.address
        return 'task "%s", priority %d (base %d), %s, %d free stack words' % (
            _name(task),
            int(self.value["priority"]),
            int(self.value["base_priority"]),
            task_state(task),
            free_stack_words(task),
        )


class ListItemPrinter:
    def __init__(self, value):
        self.value = value

    def to_string(self):
        owner = int(self.value["owner"])
        who = _name(_task_of(self.value)) if owner else "no owner"
        home = int(self.value["home_list"])
        where = "in " + list_name(home) if home else "in no list"
        return 'item of "%s", key %d, %s' % (who, int(self.value["key"]), where)


class ListPrinter:
    def __init__(self, value):
        self.value = value

    def to_string(self):
        count = int(self.value["member_count"])
        if int(self.value["sentinel"]["next"]) == 0:
            return "list (not set up)"
        return "list of %d" % count

    def children(self):
        for i, item in enumerate(_list_items(self.value)):
            yield "[%d]" % i, _name(_task_of(item))

    def display_hint(self):
        return "array"


class QueuePrinter:
    def __init__(self, value):
        self.value = value

    def to_string(self):
        waiting = []
        taking = "take" if int(self.value["storage_start"]) == 0 else "receive"
        for side, verb in (("receivers_waiting", taking), ("senders_waiting", "send")):
            names = [_name(_task_of(i)) for i in _list_items(self.value[side])]
            if names:
                waiting.append("waiting to %s: %s" % (verb, ", ".join(names)))
        text = describe_queue(self.value.address)
        return text + ("; " + "; ".join(waiting) if waiting else "; nobody waiting")


def _printers():
    printers = gdb.printing.RegexpCollectionPrettyPrinter("tick86")
    printers.add_printer("TaskControlBlock", "^(tick86::(kernel::)?)?TaskControlBlock$", TaskPrinter)
    printers.add_printer("ListItem", "^(tick86::(kernel::)?)?ListItem$", ListItemPrinter)
    printers.add_printer("List", "^(tick86::(kernel::)?)?List$", ListPrinter)
    printers.add_printer("Queue", "^(tick86::(kernel::)?)?Queue$", QueuePrinter)
    return printers


InfoTasks()
TaskPrefix()
TaskBacktrace()
gdb.printing.register_pretty_printer(None, _printers(), replace=True)
