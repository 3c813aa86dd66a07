import subprocess
import sys


def test_missing_quillet_fails_import_chained_to_its_error(run_python):
    result = run_python(
        """
        import sys
        sys.modules["kelvane.util.python.quillet"] = None
        try:
            import glimbar
        except ImportError as e:
            assert str(e) == "initialization failed", str(e)
            assert isinstance(e.__cause__, ImportError), repr(e.__cause__)
            assert "kelvane.util.python.quillet" in str(e.__cause__)
            assert "glimbar" not in sys.modules
            print("ok")
        """
    )
    assert result.stdout.strip() == "ok", result.stderr


def test_import_from_another_directory_and_shared_registry(tmp_path):
    result = subprocess.run(
        [
            sys.executable,
            "-c",
            "import glimbar, sys; from kelvane.util.python import quillet;"
            "d = glimbar.DrovakHelper.variable_domain(__import__('kelvane.sat.cp_model_pb2',"
            " fromlist=['x']).IntegerVariableProto(domain=[1, 2]));"
            "assert type(d) is quillet.Domain; print('ok')",
        ],
        capture_output=True,
        text=True,
        cwd=tmp_path,
    )
    assert result.stdout.strip() == "ok", result.stderr


def test_second_import_returns_the_same_module():
    import importlib

    import glimbar

    assert importlib.import_module("glimbar") is glimbar
