"""An ordinary application in the style the docs lead with: implementations
name their interfaces beside Implementation, and their instances are passed,
returned and stored wherever the interfaces are the declared types."""

from __future__ import annotations

from trel.component import Components
from trel.interface import Attribute, Implementation, Interface, InterfaceClass, Method


class IRequest(Interface):
    """A request to the application."""

    path: str

    def header(self, name: str) -> str | None:
        """The header called name, if the request has one."""
        ...


class IStore(Interface):
    """Keeps bytes under names."""

    def get(self, key: str) -> bytes:
        """The bytes stored under key."""
        ...

    def put(self, key: str, data: bytes) -> None: ...


class ICache(IStore):
    """A store that may forget."""

    def clear(self) -> None: ...


class IHandler(Interface):
    def handle(self, request: IRequest) -> bytes: ...


class Request(Implementation, IRequest):
    def __init__(self, path: str, headers: dict[str, str] | None = None) -> None:
        self.path = path
        self.headers = headers or {}

    def header(self, name: str) -> str | None:
        return self.headers.get(name)


class MemoryStore(Implementation, IStore):
    def __init__(self) -> None:
        self.data: dict[str, bytes] = {}

    def get(self, key: str) -> bytes:
        return self.data.get(key, b"")

    def put(self, key: str, data: bytes) -> None:
        self.data[key] = data


class Base:
    def __init__(self, limit: int) -> None:
        self.limit = limit


class MemoryCache(Base, Implementation, ICache):
    def __init__(self, limit: int = 100) -> None:
        super().__init__(limit)
        self.data: dict[str, bytes] = {}

    def get(self, key: str) -> bytes:
        return self.data.get(key, b"")

    def put(self, key: str, data: bytes) -> None:
        if len(self.data) < self.limit:
            self.data[key] = data

    def clear(self) -> None:
        self.data.clear()


class Echo(Implementation, IHandler):
    def __init__(self, store: IStore) -> None:
        self.store = store

    def handle(self, request: IRequest) -> bytes:
        self.store.put(request.path, request.path.encode())
        return self.store.get(request.path)


class Narrow(Implementation, IStore):
    def get(self, key: int) -> bytes:  # error: the interface's get takes a str
        return b""

    def put(self, key: str, data: bytes) -> None: ...


class Unrelated:
    def get(self, key: str) -> bytes:
        return b""


def save(store: IStore, key: str, data: bytes) -> None:
    store.put(key, data)


def default_store() -> IStore:
    return MemoryStore()


def warm(cache: ICache) -> None:
    cache.clear()


def serve(handler: IHandler, path: str) -> bytes:
    return handler.handle(Request(path, {"accept": "*/*"}))


def describe(interface: InterfaceClass) -> list[str]:
    return sorted(interface.names(all=True))


store = MemoryStore()
cache = MemoryCache(10)
save(store, "a", b"1")
save(cache, "b", b"2")
warm(cache)
stores: list[IStore] = [store, cache, default_store()]
by_name: dict[str, IStore] = {"memory": store, "cache": cache}
chosen: IStore = cache
maybe: IStore | None = None
assert serve(Echo(store), "/index") == b"/index"

site = Components("site")
site.registerUtility(store, IStore)
found: IStore = site.getUtility(IStore)
assert found is store and IStore(store) is store
assert describe(IStore) == ["get", "put"] and describe(ICache) == ["clear", "get", "put"]

described = IStore["get"]
assert isinstance(described, Method) and described.getName() == "get"


def attribute_names(interface: InterfaceClass) -> list[str]:
    return [name for name in interface.names() if not isinstance(interface[name], Method)]


def path_description() -> Attribute:
    found = IRequest["path"]
    return found


assert attribute_names(IRequest) == ["path"] and path_description().getName() == "path"
assert store.get("a") == b"1" and cache.limit == 10


def read(ob: object) -> bytes:
    if IStore.providedBy(ob):
        return ob.get("a")
    return b""


assert read(store) == b"1" and read(object()) == b""
assert [name for name, _ in IStore.namesAndDescriptions()] == ["get", "put"]


def misuses() -> None:
    """Never called: each line is refused by every checker."""
    save(Unrelated(), "c", b"3")  # error: a class that declares nothing is no IStore
    save(object(), "c", b"3")  # error: an object without the methods
    warm(store)  # error: a plain store where a cache is wanted
    store.forget("a")  # error: IStore describes no forget
    chosen.put(1, b"")  # error: the key is a str
    MemoryCache("ten")  # error: the constructor's own arguments are checked
    IStore()  # error: adaptation needs an object
