"""The ``generated-graph`` directive: a picture the library draws from a page's own examples.

Its argument is a Python expression giving Graphviz DOT text, such as
``hierarchy_dot(IReport, implementations=[Report])``. The directive runs the
page's ```python blocks that come before it, in order, in a fresh namespace
(what they print is discarded), evaluates the expression there, and hands
the DOT text to Sphinx's graphviz extension, which renders it at build time.
So the picture always shows what the page's code defines.

Options: ``alt`` (the text in place of the picture) and ``caption``.
"""

from __future__ import annotations

import contextlib
import io
import pathlib
import re
from collections.abc import Callable
from typing import Any, ClassVar

from docutils import nodes
from docutils.parsers.rst import directives
from sphinx.application import Sphinx
from sphinx.errors import ExtensionError
from sphinx.ext.graphviz import figure_wrapper, graphviz
from sphinx.util.docutils import SphinxDirective

PYTHON_BLOCK = re.compile(r"^```python\n(.*?)^```\n", re.S | re.M)


class GeneratedGraph(SphinxDirective):
    required_arguments = 1
    final_argument_whitespace = True
    option_spec: ClassVar[dict[str, Callable[[str], Any]]] = {
        "alt": directives.unchanged,
        "caption": directives.unchanged,
    }

    def run(self) -> list[nodes.Node]:
        expression = self.arguments[0]
        source = pathlib.Path(self.state.document.current_source or "").read_text()
        at = source.find("```{generated-graph} " + expression)
        if at < 0:
            raise ExtensionError(f"generated-graph: cannot find the directive for {expression!r} in its page")
        namespace: dict[str, Any] = {"__name__": "__main__"}
        with contextlib.redirect_stdout(io.StringIO()):
            for block in PYTHON_BLOCK.finditer(source[:at]):
                exec(compile(block.group(1), self.state.document.current_source or "<page>", "exec"), namespace)
            dot = eval(expression, namespace)
        if not isinstance(dot, str) or not dot.lstrip().startswith(("digraph", "graph")):
            raise ExtensionError(f"generated-graph: {expression!r} gave no DOT text")
        node = graphviz()
        node["code"] = dot
        node["options"] = {"docname": self.env.docname}
        node["alt"] = self.options.get("alt", expression)
        if "caption" in self.options:
            figure = figure_wrapper(self, node, self.options["caption"])
            self.add_name(figure)
            return [figure]
        self.add_name(node)
        return [node]


def setup(app: Sphinx) -> dict[str, Any]:
    app.setup_extension("sphinx.ext.graphviz")
    app.add_directive("generated-graph", GeneratedGraph)
    return {"parallel_read_safe": True}
