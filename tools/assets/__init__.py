"""Generators of the game's models, animations, materials and images (see tools/make_assets.py)."""
