# Core
core_similarity_original = オリジナル
core_similarity_very_high = 非常に高い
core_similarity_high = 高い
core_similarity_medium = 中
core_similarity_small = 低い
core_similarity_very_small = 非常に低い
core_similarity_minimal = 最小

core_cannot_open_dir = フォルダー {$dir} を開けません。理由: {$reason}
core_cannot_read_entry_dir = フォルダー {$dir} の項目を読み取れません。理由: {$reason}
core_cannot_read_metadata_dir = フォルダー {$dir} のメタデータを読み取れません。理由: {$reason}
core_cannot_read_metadata_file = ファイル {$file} のメタデータを読み取れません。理由: {$reason}
core_file_modified_before_epoch = ファイル {$name} は Unix エポックより前に変更されたようです
core_folder_modified_before_epoch = フォルダー {$name} は Unix エポックより前に変更されたようです
core_file_no_modification_date = ファイル {$name} の更新日時を取得できません。理由: {$reason}
core_folder_no_modification_date = フォルダー {$name} の更新日時を取得できません。理由: {$reason}
core_unknown_directory_entry = 不明な種類のフォルダー項目「{ $path }」
core_invalid_symlink_infinite_recursion = 無限再帰
core_invalid_symlink_non_existent_destination = リンク先のファイルが存在しません

core_cannot_start_scan_no_included_paths = 対象のパスがないため、スキャンを開始できません
core_skip_exist_check_all_included_paths_nonexistent = 対象のパスがすべて存在しないため、スキャンを開始できません
core_missing_no_chosen_included_path = 有効な対象パスが選ばれていません (除外パスがすべての対象パスを除外した可能性があります)
core_reference_included_paths_same = 有効な対象パスがすべて参照パスでもあるため、スキャンを開始できません。参照パスを確認するか無効にしてください
core_path_must_exists = 指定したパスは存在する必要があります。{ $path } を無視します
core_must_be_directory_or_file = 指定したパスは有効なフォルダーかファイルを指す必要があります。{ $path } を無視します
core_needs_allowed_extensions_limited_by_tool = このツールで使える拡張子 ({ $extensions }) がすべて除外されたため、スキャンを開始できません
core_needs_allowed_extensions = 許可された拡張子が残っていないため、スキャンを開始できません
core_excluded_paths_pointless_slash = / を除外すると、どのファイルもスキャンされないため意味がありません
core_paths_unable_to_get_device_id = フォルダー { $path } のデバイス ID を取得できません
core_folder_does_not_exist = フォルダー「{ $path }」は存在しません
core_path_not_directory = パス「{ $path }」はフォルダーではありません
core_test_error_for_folder = フォルダー「{ $path }」のテストエラー
core_invalid_extension_contains_space = 拡張子「{ $extension }」に空白が含まれているため、無視します
core_invalid_extension_contains_dot = 拡張子「{ $extension }」にドットが含まれているため、無視します
core_needs_to_set_at_least_one_broken_option = 確認する破損ファイルの種類を少なくとも 1 つ選んでください
core_needs_to_set_at_least_one_bad_name_option = 確認する不正な名前の規則を少なくとも 1 つ選んでください
core_no_similarity_method_selected = 類似度の方法を少なくとも 1 つ選んでください

core_cannot_create_or_open_cache_file = キャッシュファイル「{ $file }」を作成または開くことができません。理由: { $reason }
core_failed_to_load_data_from_cache = キャッシュファイル { $file } からデータを読み込めませんでした。理由: { $reason }
core_failed_to_load_data_from_json_cache = JSON キャッシュファイル { $file } からデータを読み込めませんでした。理由: { $reason }
core_failed_to_write_data_to_cache = キャッシュファイル「{ $file }」にデータを書き込めません。理由: { $reason }
core_properly_saved_cache_entries = { $count } 件のキャッシュ項目をファイルに保存しました。
core_cannot_create_config_folder = 設定フォルダー「{ $folder }」を作成できません。理由: { $reason }
core_cannot_create_cache_folder = キャッシュフォルダー「{ $folder }」を作成できません。理由: { $reason }
core_cannot_set_config_cache_path = 設定とキャッシュのパスを設定できません。設定とキャッシュは使用されません。

core_error_removing = 「{ $file }」の削除中にエラー: { $error }
core_error_moving_to_trash = 「{ $file }」をごみ箱に移動中にエラー: { $error }
core_not_directory_remove = フォルダーではない「{ $path }」をフォルダーとして削除しようとしました
core_cannot_read_directory = フォルダー「{ $path }」を読み取れません
core_cannot_read_entry_from_directory = フォルダー「{ $path }」の項目を読み取れません
core_folder_contains_file_inside = フォルダー「{ $folder }」にファイル「{ $entry }」が含まれています

core_messages_limit_reached_characters = メッセージが { $limit } 文字の上限を超えたため、残りを省略しました
core_messages_limit_reached_lines = メッセージが { $limit } 行の上限を超えたため、残りを省略しました

core_unable_check_hash_of_file = ファイル「{ $file }」のハッシュを確認できません。理由: { $reason }
core_error_checking_hash_of_file = ファイル「{ $file }」のハッシュの確認中にエラー。理由: { $reason }
core_error_comparing_fingerprints = フィンガープリントの比較中にエラー。理由: { $reason }
core_unknown_exif_tag_group = 不明な EXIF タググループ「{ $group }」
core_image_zero_dimensions = 画像の幅または高さが 0 です「{ $path }」
core_image_open_failed = 画像ファイル「{ $path }」を開けません: { $reason }
core_image_too_large = 画像が大きすぎます ({ $width }x{ $height })。対応する { $max } ピクセルを超えています

core_failed_to_spawn_command = コマンド「{ $command }」を起動できませんでした。理由: { $reason }
core_failed_to_check_process_status = コマンド「{ $command }」の状態を確認できませんでした。理由: { $reason }
core_failed_to_wait_for_process = コマンド「{ $command }」の終了を待てませんでした。理由: { $reason }

core_video_file_does_not_exist = 動画ファイル「{ $path }」は存在しません
core_failed_to_read_video_properties = 動画「{ $file }」のプロパティを読み取れませんでした。理由: { $reason }
core_failed_to_get_video_metadata = 動画「{ $file }」のメタデータを取得できませんでした。理由: { $reason }
core_failed_to_get_video_codec = 動画「{ $file }」のコーデックを取得できませんでした
core_failed_to_get_video_duration = 動画「{ $file }」の長さを取得できませんでした
core_failed_to_get_video_dimensions = 動画「{ $file }」のサイズを取得できませんでした
core_video_width_exceeds_limit = 動画「{ $file }」の幅は { $width } ピクセルで、上限の { $limit } を超えています
core_video_height_exceeds_limit = 動画「{ $file }」の高さは { $height } ピクセルで、上限の { $limit } を超えています
core_unknown_codec = 不明なコーデック「{ $codec }」
core_invalid_video_optimizer_mode = 無効な動画最適化モード「{ $mode }」
core_failed_to_process_video = 動画「{ $file }」を処理できませんでした。理由: { $reason }
core_failed_to_optimize_video = 動画「{ $file }」を最適化できませんでした。理由: { $reason }
core_optimized_file_larger = 最適化したファイル「{ $file }」({ $new_size } バイト) が元のファイル ({ $original_size } バイト) より大きいため、元のファイルを残します
core_failed_to_get_metadata_of_optimized_file = 最適化したファイル「{ $file }」のメタデータを取得できませんでした。理由: { $reason }
core_failed_to_replace_with_optimized = 「{ $file }」を最適化版に置き換えられませんでした。理由: { $reason }
core_invalid_crop_rectangle = 無効な切り抜き範囲: 左 { $left }、上 { $top }、右 { $right }、下 { $bottom }
core_failed_to_crop_video = 動画「{ $file }」を切り抜けませんでした。理由: { $reason }
core_failed_to_crop_video_file = 切り抜いた動画ファイル「{ $file }」を書き込めませんでした。理由: { $reason }
core_cropped_video_not_created = 切り抜いた動画ファイル「{ $file }」は作成されませんでした
core_video_processing_stopped_by_user = 動画の処理はユーザーによって停止されました

core_failed_to_load_image_frame = フレーム画像「{ $file }」を読み込めませんでした。理由: { $reason }
core_failed_to_extract_frame = 動画「{ $file }」からフレームを抽出できませんでした。理由: { $reason }
core_failed_to_extract_frame_at_seek_time = 動画「{ $file }」の { $time } 秒のフレームを抽出できませんでした。理由: { $reason }
core_failed_get_frame_at_timestamp = 動画「{ $file }」の { $timestamp } 秒のフレームを取得できませんでした。理由: { $reason }
core_failed_get_frame_from_file = ファイル「{ $file }」からフレームを取得できませんでした。理由: { $reason }
core_frame_dimensions_mismatch = 動画「{ $file }」のフレームが { $expected_width }x{ $expected_height } ではなく { $actual_width }x{ $actual_height } です
core_failed_to_save_thumbnail = サムネイル「{ $file }」を保存できませんでした。理由: { $reason }
core_failed_to_generate_thumbnail = 「{ $file }」のサムネイルを作成できませんでした。理由: { $reason }
core_failed_to_generate_thumbnail_frames_different_dimensions = 「{ $file }」のサムネイルを作成できませんでした。フレームのサイズが異なります
core_thumbnail_generation_stopped_by_user = サムネイルの作成はユーザーによって停止されました

core_ffmpeg_not_found = 動作する FFmpeg のインストールが見つかりません
core_ffmpeg_not_found_windows = ffmpeg.exe と ffprobe.exe が PATH またはプログラムと同じフォルダーにあることを確認してください
core_failed_to_execute_ffmpeg = 「{ $file }」に対して FFmpeg を実行できませんでした。理由: { $reason }
core_ffmpeg_failed_with_status = FFmpeg は「{ $file }」で状態 { $status } により失敗しました
